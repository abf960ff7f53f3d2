#pragma once
// Paths as byte strings, handled lexically: the last component of a path given to the engine is
// never resolved, so that a symbolic link stands for itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvary::trash {

// "a" + "b" = "a/b"; "/" + "b" = "/b"; "" + "b" = "b".
std::string JoinPath(std::string_view folder, std::string_view name);

// An absolute path from `path` (relative ones against `cwd`), with empty and "." components and
// trailing slashes dropped and ".." taking away the component before it, as text only.
std::string NormalizeLexically(std::string_view path, std::string_view cwd);

// Everything before the last "/" ("/" for "/x"), and the last component.
std::string ParentPart(std::string_view absolute_path);
// Adds the components of `path` (empty ones left out, "." and ".." kept) to `pending` in reverse,
// so that the first is last: a walk takes the next one with pop_back and can push a symbolic
// link's target the same way.
void PushComponents(std::string_view path, std::vector<std::string>& pending);
std::string NamePart(std::string_view absolute_path);

// True when `path` is `folder` or lies below it; both absolute and normalised.
bool IsSameOrBelow(std::string_view path, std::string_view folder);

// `path` relative to `folder` ("" when they are the same); nothing when it is not below.
std::optional<std::string> RelativeTo(std::string_view path, std::string_view folder);

}  // namespace kelvary::trash
