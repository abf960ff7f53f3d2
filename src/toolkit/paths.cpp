/*
 * Works out the user's home, documents and XDG folders and the path of the running executable,
 * from the environment, the password database, user-dirs.dirs and /proc. FromEnvironment gathers
 * them into one Paths, finding home first because the documents lookup builds on it. Home and
 * documents are either empty or end in a slash, so names are appended to them directly.
 */
#include "toolkit/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace kelvary {

namespace {

std::string WithTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = EnvironmentValue("HOME");
    if (home.empty()) {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf may return -1 when there is no fixed limit, hence the fallback size.
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // A user without an entry gives 0 with found left null, so both are tested. pw_dir points
        // into buffer and is copied before that goes.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    return WithTrailingSlash(home);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of one XDG_*_DIR line of user-dirs.dirs: a double-quoted path that is absolute or
// starts with $HOME, written with shell escapes since the file is meant to be sourced by shells.
std::optional<std::string> UserDirValue(const std::string& line, std::string_view key,
                                        const std::string& home) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0) return std::nullopt;
    i = line.find_first_not_of(" \t", i + key.size());
    // Demanding "=" right after the key and blanks turns away longer names that merely begin with
    // the key.
    if (i == std::string::npos || line[i] != '=') return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"') return std::nullopt;

    std::string raw;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
        // An escaped character is taken literally, so \" does not end the value.
        if (line[i] == '\\' && i + 1 < line.size()) {
            raw += line[++i];
        } else if (line[i] == '"') {
            closed = true;
            break;
        } else {
            raw += line[i];
        }
    }
    if (!closed) return std::nullopt;

    constexpr std::string_view kHome = "$HOME";
    // The name must end there: "$HOMEX/a" is not expanded and then fails as a relative path.
    if (raw.compare(0, kHome.size(), kHome) == 0 &&
        (raw.size() == kHome.size() || raw[kHome.size()] == '/')) {
        if (home.empty()) return std::nullopt;
        std::string rest = raw.substr(kHome.size());
        // home already ends in a slash, so the one after $HOME goes: "$HOME/Docs" with "/home/u/"
        // gives "/home/u/Docs".
        if (!rest.empty()) rest.erase(0, 1);
        return home + rest;
    }
    if (raw.empty() || raw.front() != '/') return std::nullopt;
    return raw;
}

std::string DocumentsFolder(const std::string& home) {
    std::string config = EnvironmentValue("XDG_CONFIG_HOME");
    // A relative value is treated like an unset one.
    if (config.empty() || config.front() != '/') {
        if (home.empty()) return {};
        config = home + ".config";
    }
    std::optional<std::string> documents;
    // If the file cannot be opened, the loop reads nothing and the fallback below decides.
    std::ifstream in(WithTrailingSlash(config) + "user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        // The file is sourced by shells, so a later assignment overrides an earlier one.
        if (auto value = UserDirValue(line, "XDG_DOCUMENTS_DIR", home)) documents = value;
    }
    // A configured folder is returned without checking that it exists, unlike the fallback.
    if (documents) return WithTrailingSlash(*documents);

    if (!home.empty() && IsDirectory(home + "Documents")) return home + "Documents/";
    return {};
}

}  // namespace

std::string ProgramFile() {
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink neither ends the text with a null nor reports truncation. A completely filled
        // buffer may hold a cut path, so it is doubled and read again.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

Paths Paths::FromEnvironment() {
    Paths p;
    p.home = HomeFolder();
    p.documents = DocumentsFolder(p.home);
    p.program = ProgramFile();
    // The XDG base-directory rules ignore a relative value.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        p.data_home = data;
    }
    if (const char* config = std::getenv("XDG_CONFIG_HOME");
        config != nullptr && config[0] == '/') {
        p.config_home = config;
    }
    return p;
}

// Keeps the slash, as ModulePath appends straight to the result: "/opt/bin/app" gives "/opt/bin/",
// and a bare name gives an empty string.
std::string FolderPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(path.substr(0, slash + 1));
}

// The complement of FolderPart: the two results joined give the path back. A path ending in a
// slash has an empty file part.
std::string FilePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(path);
    return std::string(path.substr(slash + 1));
}

}  // namespace kelvary
