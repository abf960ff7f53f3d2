#pragma once
// A private temporary home folder for one test, removed with everything in it afterwards.

#include <string>

#include "toolkit/paths.h"

namespace kelvary::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // The folder, ending with "/".
    const std::string& path() const { return path_; }
    // Paths of a process whose home is this folder (Documents empty, program = this test).
    Paths paths() const;

    // Writes a file below the folder, creating the folders on the way; returns its full path.
    std::string Write(const std::string& relative, const std::string& content) const;
    // Reads a file below the folder; empty when it cannot be read.
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

private:
    std::string path_;
};

}  // namespace kelvary::testing
