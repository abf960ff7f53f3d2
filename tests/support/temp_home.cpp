/*
 * Makes a uniquely named folder under the system's temporary directory, and its destructor deletes
 * the tree again. The helpers in between resolve relative names against the stored path, so a name
 * must not start with "/", which would replace the home in the join.
 */
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvary::testing {

namespace fs = std::filesystem;

TempHome::TempHome() {
    std::string pattern = (fs::temp_directory_path() / "kelvary-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary home folder";
    }
    path_ = pattern + "/";
}

TempHome::~TempHome() {
    std::error_code ec;
    // Undo read-only modes a test may have set, so everything can go.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The entry is opened up before the iterator steps into it, so a folder set to mode 0 can
        // still be walked. is_directory follows links, hence the second check: without it a link
        // would change its target's mode, perhaps outside the home.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

Paths TempHome::paths() const {
    Paths p;
    p.home = path_;
    p.program = fs::read_symlink("/proc/self/exe").string();
    return p;
}

std::string TempHome::Write(const std::string& relative, const std::string& content) const {
    const fs::path full = fs::path(path_) / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
    return full.string();
}

std::string TempHome::Read(const std::string& relative) const {
    std::ifstream in(fs::path(path_) / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempHome::Exists(const std::string& relative) const {
    std::error_code ec;
    // Looks at the entry itself, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(fs::path(path_) / relative, ec));
}

}  // namespace kelvary::testing
