/*
 * Builds a one-volume mount table for a test's home and passes its path to the Trash engine, in a
 * TrashEnvironment for an engine in this process or as variables for a program the test starts.
 * Both ways write the table through WritePrivateMountTable, so a second call for the same home
 * rewrites the same file.
 */
#include "support/private_trash.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace kelvary::testing {

namespace {

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string EscapeMountField(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            // Room for the backslash, three octal digits and the NUL: a tab is 9 and becomes \011.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string WritePrivateMountTable(const TempHome& home) {
    const std::string table = home.path() + ".test-mountinfo";
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    std::ofstream(table, std::ios::trunc)
        << "100 1 250:1 / " << EscapeMountField(WithoutTrailingSlash(home.path()))
        << " rw,relatime shared:1 - ext4 /dev/test-home rw\n";
    return table;
}

trash::TrashEnvironment PrivateTrashEnvironment(const TempHome& home) {
    trash::TrashEnvironment env;
    const Paths paths = home.paths();
    env.home = paths.home;
    env.data_home = paths.data_home;
    env.uid = geteuid();
    env.mountinfo = WritePrivateMountTable(home);
    return env;
}

std::vector<std::string> PrivateTrashVariables(const TempHome& home) {
    return {std::string(trash::kTestMountTableVariable) + "=" + WritePrivateMountTable(home),
            std::string(trash::kTestGuardVariable) + "=1"};
}

}  // namespace kelvary::testing
