#pragma once
// The process runner: programs start from an argument vector, never through a shell and never
// from a command line split at blanks.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace kelvary {

// A started program. With output reading, only its standard output is piped.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    // Closing an unfinished handle waits for the process.
    ~ProcessHandle();

    // True while output remains to be read or the process lives; once the output has ended it
    // waits for the process and answers false.
    bool Running();
    // The next line of standard output, as UTF-8 without its line feed; nothing at the end.
    std::optional<std::string> ReadLine();
    // Waits for the process; its exit status (128 + signal when killed), -1 when unknown.
    int Close();
    pid_t pid() const { return pid_; }

private:
    friend Result<ProcessHandle> StartProcess(const std::string&, const std::vector<std::string>&,
                                              const std::string&, bool);
    // Reads one chunk of output (blocking) into the buffer, noting the end of the output.
    void ReadChunk();

    pid_t pid_ = -1;
    UniqueFd out_fd_;
    std::string buffer_;
    bool output_ended_ = false;
    std::optional<int> exit_status_;
};

// Finds program on PATH unless it contains "/". Not found or not executable is a failure.
// An empty folder keeps the current working folder.
Result<ProcessHandle> StartProcess(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& folder, bool read_output);
// Starts a program that is never waited for and outlives this process.
Status StartDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace kelvary
