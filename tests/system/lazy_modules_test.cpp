// What the running program has mapped: the libraries a session may never need (the update
// check's HTTP stack, the sound stack, the image format plugins of pictures it does not show)
// stay out of the process until a feature asks for them.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "system/can_drop.h"
#include "system/shown_can.h"

namespace kelvary::testing {
namespace {

// The file names of every shared object the process has mapped.
std::set<std::string> MappedLibraries(pid_t pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            names.insert(line.substr(slash + 1));
        }
    }
    return names;
}

// The mapped libraries whose names start with any of `prefixes`.
std::vector<std::string> Mapped(pid_t pid, const std::vector<std::string>& prefixes) {
    std::vector<std::string> found;
    for (const std::string& name : MappedLibraries(pid)) {
        for (const std::string& prefix : prefixes) {
            if (name.rfind(prefix, 0) == 0) found.push_back(name);
        }
    }
    return found;
}

const std::vector<std::string> kHttpStack = {"libcurl.so", "http.so"};
const std::vector<std::string> kSoundStack = {"libQt6Multimedia.so", "libsndfile.so",
                                              "libcanberra.so", "libpulse.so", "sound.so"};
const std::vector<std::string> kImagePlugins = {"libqgif.so", "libqico.so", "libqjpeg.so",
                                                "libqsvg.so"};

TEST(LazyModules, TheSoundStackIsMappedAtTheFirstDropAndTheHttpStackNotAtAll) {
    auto [desk, program, can] =
        ShowCan({.desktop = {.sound = true},
                 .prepare = [](DesktopSession&) { return std::vector<std::string>{}; }});
    ASSERT_TRUE(can);
    const pid_t pid = program->pid();
    // The can is up, drawn from its bundled picture: start-up is over.
    EXPECT_EQ(Mapped(pid, kHttpStack), std::vector<std::string>{});
    EXPECT_EQ(Mapped(pid, kSoundStack), std::vector<std::string>{});
    EXPECT_EQ(Mapped(pid, kImagePlugins), std::vector<std::string>{});

    const Recording r = DropOneFileAndRecord(*desk, *can, *program);
    ASSERT_GT(r.rate, 0);
    ASSERT_FALSE(LoudPart(r).empty()) << "silence: the sound module played nothing";
    const std::vector<std::string> sound = Mapped(pid, kSoundStack);
    for (const char* needed : {"sound.so", "libcanberra.so", "libQt6Multimedia.so"}) {
        EXPECT_TRUE(std::any_of(sound.begin(), sound.end(),
                                [&](const std::string& n) { return n.rfind(needed, 0) == 0; }))
            << needed << " is not mapped after a drop sound";
    }
    EXPECT_EQ(Mapped(pid, kHttpStack), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvary::testing
