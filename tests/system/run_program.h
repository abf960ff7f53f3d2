#pragma once
// Runs a program with exactly the environment given and collects what it printed.

#include <string>
#include <vector>

namespace kelvary::testing {

struct ProgramRun {
    int exit_code = -1;  // 128 + signal when killed
    std::string output;  // standard output and standard error together
};

ProgramRun RunWithEnvironment(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment);

}  // namespace kelvary::testing
