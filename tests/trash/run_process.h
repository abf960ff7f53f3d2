#pragma once
// Runs a program as a real process, with text on its standard input and the two outputs kept
// apart, for the command-line and interoperability tests.

#include <functional>
#include <string>
#include <vector>

namespace kelvary::trash::testing {

struct ProcessRun {
    int exit_code = -1;  // 128 + signal when killed
    std::string out;
    std::string err;
};

// An argument vector and an environment ready for execvpe: this process's environment with the
// `environment` entries ("NAME=value") added, replacing variables of the same name. Built before
// fork, since the child may only exec.
class ExecArguments {
public:
    ExecArguments(std::vector<std::string> argv, const std::vector<std::string>& environment);
    ExecArguments(const ExecArguments&) = delete;
    ExecArguments& operator=(const ExecArguments&) = delete;

    char* const* argv() const { return arg_ptrs_.data(); }
    char* const* envp() const { return env_ptrs_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<std::string> env_;
    std::vector<char*> arg_ptrs_;
    std::vector<char*> env_ptrs_;
};

// `environment` entries ("NAME=value") are added to this process's environment, replacing
// variables of the same name. An empty `folder` keeps the working folder. `in_child`, when given,
// runs in the child before anything else (before the change of folder too); when it answers a
// reason, the child writes it to its standard error and ends with status 125.
ProcessRun RunProcess(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const std::string& input = "",
                      const std::string& folder = "",
                      const std::function<std::string()>& in_child = {});

}  // namespace kelvary::trash::testing
