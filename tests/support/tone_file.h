#pragma once
// Sound files of the tests' own making: a plain tone, in a format the sound server does not
// prefer (stereo at 22 050 Hz), so playing it also exercises the conversion. Header only: a test
// target that includes it links libsndfile.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelvary::testing {

inline constexpr double kToneHz = 440;

// A 440 Hz tone of `seconds`, at a quarter of full scale, as a 16-bit AIFF (or another format
// libsndfile writes, such as SF_FORMAT_WAV).
inline void WriteToneFile(const std::string& path, double seconds, int format = SF_FORMAT_AIFF) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 2;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(seconds * info.samplerate);
    std::vector<short> samples(static_cast<std::size_t>(frames * 2));
    for (sf_count_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<short>(8000 * std::sin(2 * M_PI * kToneHz * double(i) / info.samplerate));
        samples[static_cast<std::size_t>(2 * i)] = v;
        samples[static_cast<std::size_t>(2 * i + 1)] = v;
    }
    EXPECT_EQ(sf_writef_short(file, samples.data(), frames), frames);
    sf_close(file);
}

}  // namespace kelvary::testing
