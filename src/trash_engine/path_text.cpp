/*
 * Works on paths purely as text and never asks the filesystem, so a symbolic link is just another
 * component here. RelativeTo holds the one containment test, and IsSameOrBelow only checks whether
 * it gave an answer. The splitting loops cut views from their input and copy them into strings
 * before returning.
 */
#include "trash_engine/path_text.h"

#include <vector>

namespace kelvary::trash {

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::string NormalizeLexically(std::string_view path, std::string_view cwd) {
    std::string whole;
    if (path.empty() || path.front() != '/') {
        whole.assign(cwd);
        whole.push_back('/');
    }
    whole.append(path);

    // These views point into `whole`, which must stay unchanged until `out` is built.
    std::vector<std::string_view> parts;
    std::string_view rest(whole);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root ".." has nothing to take away: "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) return "/";
    std::string out;
    for (const std::string_view part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out;
}

void PushComponents(std::string_view path, std::vector<std::string>& pending) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (slash != 0) parts.emplace_back(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    // Goes on top of what is already pending: with "c" waiting, "a/b" leaves c, b, a, so "a" is
    // taken next.
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

std::string ParentPart(std::string_view absolute_path) {
    const std::size_t slash = absolute_path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(absolute_path.substr(0, slash));
}

std::string NamePart(std::string_view absolute_path) {
    const std::size_t slash = absolute_path.rfind('/');
    return std::string(slash == std::string_view::npos ? absolute_path
                                                       : absolute_path.substr(slash + 1));
}

bool IsSameOrBelow(std::string_view path, std::string_view folder) {
    return RelativeTo(path, folder).has_value();
}

std::optional<std::string> RelativeTo(std::string_view path, std::string_view folder) {
    // The root ends in its own slash, so the separator test below would reject "/a".
    if (folder == "/") {
        if (path.empty() || path.front() != '/') return std::nullopt;
        return std::string(path.substr(1));
    }
    // substr stops at the end of a shorter path, which then simply fails to match.
    if (path.substr(0, folder.size()) != folder) return std::nullopt;
    if (path.size() == folder.size()) return std::string();
    // Keeps "/ab" from counting as below "/a"; the size test above makes this index valid.
    if (path[folder.size()] != '/') return std::nullopt;
    return std::string(path.substr(folder.size() + 1));
}

}  // namespace kelvary::trash
