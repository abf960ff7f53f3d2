#pragma once
// A process started by a system test: an argument vector, exactly the environment given, standard
// output read line by line without blocking, standard error kept in a log file. It is stopped by
// its process id when the object goes, and it dies with the test process if that dies first, so a
// crashed test leaves no X server behind.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kelvary::testing {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a process gets after SIGTERM before SIGKILL.
inline constexpr milliseconds kStopGrace{3000};

class ChildProcess {
public:
    // program is looked up on PATH unless it holds "/". The log file receives standard error.
    static Result<std::unique_ptr<ChildProcess>> Start(const std::string& name,
                                                       const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const std::vector<std::string>& environment,
                                                       const std::string& log_path);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }

    // Every complete line the process printed so far (reading what is waiting first).
    const std::vector<std::string>& Lines();
    // The first line from index `from` on that satisfies the predicate, waiting up to timeout.
    // Its index is stored in *index when given.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                           milliseconds timeout, std::size_t from = 0,
                                           std::size_t* index = nullptr);

    // The exit code (128 + signal when killed) once the process ended, waiting up to timeout.
    std::optional<int> WaitForExit(milliseconds timeout);
    bool Exited() { return WaitForExit(milliseconds{0}).has_value(); }
    // SIGTERM, then SIGKILL after the grace period; the exit code as above.
    int Stop(milliseconds grace = kStopGrace);
    // Sends a signal while the process lives.
    Status Signal(int signal_number);
    // Whether the process has a handler installed for the signal (SigCgt in /proc/<pid>/status).
    bool Catches(int signal_number) const;

    // What the process wrote to standard error.
    std::string Log() const;
    // Waits up to timeout until standard error holds the text.
    bool WaitForLog(const std::string& text, milliseconds timeout) const;

private:
    ChildProcess() = default;
    // Reads what is waiting on standard output; with a timeout, waits that long for something.
    void Pump(milliseconds timeout);

    std::string name_;
    std::string log_path_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::optional<int> exit_code_;
};

// Polls a condition until it holds or the timeout passes; answers whether it held.
bool WaitUntil(milliseconds timeout, const std::function<bool()>& condition,
               milliseconds interval = milliseconds{50});

// Runs a program to its end with the environment given and collects its standard output.
struct ToolRun {
    int exit_code = -1;
    std::string output;
    std::string errors;
};
Result<ToolRun> RunTool(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& environment, const std::string& log_dir,
                        milliseconds timeout = milliseconds{20000});

}  // namespace kelvary::testing
