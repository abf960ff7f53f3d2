#pragma once
// Paths of this process and small path helpers.

#include <string>
#include <string_view>

namespace kelvary {

struct Paths {
    std::string home;         // the user's home folder, ending with "/"
    std::string documents;    // the Documents folder ending with "/"; empty without a single answer
    std::string program;      // full path of the running executable
    std::string data_home;    // $XDG_DATA_HOME when set to an absolute path, else empty
    std::string config_home;  // $XDG_CONFIG_HOME when set to an absolute path, else empty

    // HOME from the environment (the password database when unset), the XDG Documents folder,
    // /proc/self/exe, XDG_DATA_HOME and XDG_CONFIG_HOME.
    static Paths FromEnvironment();
};

// The full path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string ProgramFile();

// Everything up to and including the last "/" (empty when there is none).
std::string FolderPart(std::string_view path);
// Everything after the last "/".
std::string FilePart(std::string_view path);

}  // namespace kelvary
