#pragma once
// The two things every layer does with the C library's I/O: word an errno value, and write a
// whole buffer in spite of signals and short writes.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelvary {

// The C library's text for an errno value, e.g. "Permission denied".
std::string ErrnoText(int error);

// "<what> <path>: <errno text>", e.g. "cannot open /tmp/x: Permission denied".
Failure ErrnoFailure(std::string_view what, std::string_view path, int error);

// Writes all `size` bytes to `fd`, going on after a signal or a short write. Returns 0 when all
// was written, else the errno value of the failure (EIO when the system wrote nothing and said
// no reason). It allocates nothing and makes only async-signal-safe calls, so a child between
// fork and exec may use it.
int WriteAll(int fd, const void* data, std::size_t size) noexcept;

inline int WriteAll(int fd, std::string_view text) noexcept {
    return WriteAll(fd, text.data(), text.size());
}

}  // namespace kelvary
