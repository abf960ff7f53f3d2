#include "toolkit/sound_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>

#include "support/temp_home.h"
#include "support/tone_file.h"

namespace kelvary {
namespace {

// WriteToneFile adds 16-bit PCM to the format; MP3 layer III's code already holds that bit, so
// the tone is written as an MP3.
static_assert((SF_FORMAT_MPEG_LAYER_III | SF_FORMAT_PCM_16) == SF_FORMAT_MPEG_LAYER_III);

// The length comes from what the file holds, never from its name.
TEST(SoundFileTest, LengthOfEachFormatLibsndfileWrites) {
    testing::TempHome home;
    struct Case {
        std::string name;
        int format;
        double seconds;
        double tolerance;  // MP3 frames carry the encoder's padding
    };
    const Case cases[] = {
        {"tone.aiff", SF_FORMAT_AIFF, 4.9, 1e-9},
        {"tone.aiff", SF_FORMAT_AIFF, 5.0, 1e-9},
        {"a b/tone with blanks.aiff", SF_FORMAT_AIFF, 0.5, 1e-9},
        {"tone.wav", SF_FORMAT_WAV, 1.0, 1e-9},
        {"wav inside.aiff", SF_FORMAT_WAV, 2.0, 1e-9},
        {"bell.aiff.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2.0, 0.1},
    };
    for (const Case& c : cases) {
        const std::string path = home.Write(c.name, "");
        testing::WriteToneFile(path, c.seconds, c.format);
        const Result<double> seconds = SoundFileSeconds(path);
        ASSERT_TRUE(seconds.ok()) << c.name << ": " << seconds.reason();
        EXPECT_NEAR(seconds.value(), c.seconds, c.tolerance) << c.name;
    }
}

TEST(SoundFileTest, WhatIsNoSoundIsAFailureNamingThePath) {
    testing::TempHome home;
    const std::string cases[] = {
        home.Write("text.aiff", "these bytes are no sound at all\n"),
        home.Write("empty.aiff", ""),
        // An AIFF header that ends before its first chunk.
        home.Write("truncated.aiff", std::string("FORM\0\0\0\x10", 8) + "AIFF"),
        home.path() + "missing.aiff",
        home.path(),
    };
    for (const std::string& path : cases) {
        const Result<double> seconds = SoundFileSeconds(path);
        ASSERT_FALSE(seconds.ok()) << path << " read as " << seconds.value() << " s";
        EXPECT_NE(seconds.reason().find(path), std::string::npos) << seconds.reason();
    }
}

}  // namespace
}  // namespace kelvary
