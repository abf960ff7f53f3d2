#pragma once
// Runs a program as a real process, with text on its standard input and the two outputs kept
// apart, for the command-line and interoperability tests.

#include <string>
#include <vector>

namespace kelvary::trash::testing {

struct ProcessRun {
    int exit_code = -1;  // 128 + signal when killed
    std::string out;
    std::string err;
};

// `environment` entries ("NAME=value") are added to this process's environment, replacing
// variables of the same name. An empty `folder` keeps the working folder.
ProcessRun RunProcess(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const std::string& input = "",
                      const std::string& folder = "");

}  // namespace kelvary::trash::testing
