// The preferences store on one file, timed by the wall clock (run by hand through
// bench/prefs/prefs_bench.sh, which sets the file up and times plistlib beside it):
//
//   prefs_bench FILE
//
// prints "read S" (a fresh store's first look-up, which reads the whole file) and "write S" (one
// key of ours set and synchronized: read, merge, encode, read back, replace), in seconds.

#include <chrono>
#include <cstdio>
#include <string>

#include "defaults/defaults_store.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: prefs_bench FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    auto start = std::chrono::steady_clock::now();
    kelvary::DefaultsStore store(path);
    const std::int64_t count = store.IntegerForKey("Count");
    std::printf("read %.3f\n", SecondsSince(start));

    start = std::chrono::steady_clock::now();
    store.SetInteger("Count", count + 1);
    const kelvary::Status written = store.Synchronize();
    std::printf("write %.3f\n", SecondsSince(start));
    if (!written.ok()) {
        std::fprintf(stderr, "prefs_bench: %s\n", written.reason().c_str());
        return 1;
    }
    return 0;
}
