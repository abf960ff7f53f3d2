// Sounds of the Qt Toolkit, played into a sound server of the test's own: a private pulseaudio
// with a null sink, in a private home and runtime folder, so nothing reaches the machine's
// speakers or its user's sound server.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.h"
#include "support/tone_file.h"
#include "toolkit/paths.h"
#include "toolkit/process.h"
#include "toolkit/qt/qt_toolkit.h"
#include "toolkit/qt/sounds.h"

namespace kelvary {
namespace {

const std::string kDropSound = std::string(KELVARY_SHARE_DIR) + "drop.wav";

struct Samples {
    int rate = 0;
    int channels = 0;
    std::vector<float> values;  // interleaved, full scale 1
    float Peak() const {
        float peak = 0;
        for (float v : values) peak = std::max(peak, std::fabs(v));
        return peak;
    }
};

Samples ReadSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Samples s;
    if (file == nullptr) return s;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.values.resize(static_cast<std::size_t>(info.frames * info.channels));
    s.values.resize(static_cast<std::size_t>(sf_readf_float(file, s.values.data(), info.frames) *
                                             info.channels));
    sf_close(file);
    return s;
}

// Kelvary's own drop sound, as the build wrote it: short, soft and not silent.
TEST(DropSound, IsShortSoftAndAudible) {
    const Samples s = ReadSamples(kDropSound);
    ASSERT_GT(s.rate, 0) << "cannot read " << kDropSound;
    ASSERT_FALSE(s.values.empty());
    const double seconds = double(s.values.size()) / s.channels / s.rate;
    EXPECT_LT(seconds, 0.5);
    EXPECT_GT(seconds, 0.1);
    EXPECT_LT(s.Peak(), 0.9f) << "no clipping, and room below full scale";
    EXPECT_GT(s.Peak(), 0.1f) << "audible";
    // Gentle attack: the first millisecond is far below the peak.
    float start = 0;
    for (std::size_t i = 0; i < std::size_t(s.rate / 1000 * s.channels); ++i) {
        start = std::max(start, std::fabs(s.values[i]));
    }
    EXPECT_LT(start, s.Peak() / 4);
}

QAudioFormat Format(QAudioFormat::SampleFormat sample_format, int channels, int rate) {
    QAudioFormat format;
    format.setSampleFormat(sample_format);
    format.setChannelCount(channels);
    format.setSampleRate(rate);
    return format;
}

DecodedSound Int16Sound(int channels, int rate, const std::vector<std::int16_t>& samples) {
    return {Format(QAudioFormat::Int16, channels, rate),
            QByteArray(reinterpret_cast<const char*>(samples.data()),
                       qsizetype(samples.size() * sizeof(std::int16_t)))};
}

// A device that will not take the file's format gets the same sound in its own: here mono 16-bit
// at 22 050 Hz becomes stereo float at 44 100 Hz.
TEST(ConvertSamples, ChangesRateChannelsAndSampleFormat) {
    const std::vector<std::int16_t> in = {0, 16384, -16384, 32767, -32768, 0};
    const QByteArray out =
        ConvertSamples(Int16Sound(1, 22050, in), Format(QAudioFormat::Float, 2, 44100));
    ASSERT_EQ(out.size(), qsizetype(2 * in.size() * 2 * sizeof(float)));
    std::vector<float> v(std::size_t(out.size()) / sizeof(float));
    std::memcpy(v.data(), out.constData(), std::size_t(out.size()));
    for (std::size_t f = 0; f < v.size() / 2; ++f) {
        EXPECT_EQ(v[2 * f], v[2 * f + 1]) << "frame " << f;
    }
    // Every other output frame is an input frame; the ones between lie halfway.
    EXPECT_FLOAT_EQ(v[2 * 2], 0.5f);
    EXPECT_FLOAT_EQ(v[2 * 1], 0.25f);
    EXPECT_FLOAT_EQ(v[2 * 8], -1.0f);
    EXPECT_NEAR(v[2 * 6], 1.0f, 1e-4);

    // And down to mono 16-bit: stereo channels averaged.
    const QByteArray down = ConvertSamples(Int16Sound(2, 8000, {16384, 0, -8192, -8192}),
                                           Format(QAudioFormat::Int16, 1, 8000));
    ASSERT_EQ(down.size(), qsizetype(2 * sizeof(std::int16_t)));
    std::int16_t d[2];
    std::memcpy(d, down.constData(), sizeof d);
    EXPECT_EQ(d[0], 8192);
    EXPECT_EQ(d[1], -8192);
}

class QtSound : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new testing::TempHome();
        const std::string runtime = home_->path() + "run";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        socket_ = runtime + "/pulse.sock";
        // The server and this process (Qt Multimedia and libcanberra reach the server through
        // libpulse) see only the private folders and the private socket.
        setenv("HOME", home_->path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (runtime + "/pulse").c_str(), 1);
        setenv("PULSE_STATE_PATH", (home_->path() + "pulse-state").c_str(), 1);
        unsetenv("PULSE_SERVER");
        auto server =
            StartProcess("pulseaudio",
                         {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                          "--log-target=stderr", "--log-level=error", "-L",
                          "module-null-sink sink_name=kelvary_null", "-L",
                          "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                         home_->path(), false);
        ASSERT_TRUE(server.ok()) << server.reason();
        server_ = new ProcessHandle(std::move(server.value()));
        setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        for (int i = 0; i < 100 && access(socket_.c_str(), F_OK) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(access(socket_.c_str(), F_OK), 0) << "the private pulseaudio did not start";
    }
    static void TearDownTestSuite() {
        if (server_ != nullptr) {
            kill(server_->pid(), SIGTERM);
            server_->Close();
            delete server_;
            server_ = nullptr;
        }
        delete home_;
        home_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        toolkit_ = std::make_unique<QtToolkit>(home_->paths());
    }

    static testing::TempHome* home_;
    static ProcessHandle* server_;
    static std::string socket_;
    std::unique_ptr<QtToolkit> toolkit_;
};

testing::TempHome* QtSound::home_ = nullptr;
ProcessHandle* QtSound::server_ = nullptr;
std::string QtSound::socket_;

TEST_F(QtSound, AiffPlaysOnTheNullOutputAndThenEnds) {
    const std::string aiff = home_->path() + "tone.aiff";
    testing::WriteToneFile(aiff, 0.3);
    ASSERT_TRUE(toolkit_->LoadSound(5, aiff));
    EXPECT_TRUE(toolkit_->SoundExists(5));
    EXPECT_FALSE(toolkit_->SoundPlaying(5));
    toolkit_->PlaySoundFromStart(5);
    QTRY_VERIFY_WITH_TIMEOUT(toolkit_->SoundPlaying(5), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!toolkit_->SoundPlaying(5), 5000);
    // Played again from its start, and stopped by freeing it.
    toolkit_->PlaySoundFromStart(5);
    QTRY_VERIFY_WITH_TIMEOUT(toolkit_->SoundPlaying(5), 5000);
    toolkit_->FreeSound(5);
    EXPECT_FALSE(toolkit_->SoundExists(5));
    EXPECT_FALSE(toolkit_->SoundPlaying(5));
}

TEST_F(QtSound, AFileThatCannotBeDecodedLeavesNoSound) {
    const std::string aiff = home_->path() + "good.aiff";
    testing::WriteToneFile(aiff, 0.2);
    const std::string text = home_->Write("not-a-sound.aiff", "FORM but not really an AIFF\n");
    const std::string empty = home_->Write("empty.wav", "");
    for (const std::string& bad : {text, empty, home_->path() + "vanished.aiff"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(toolkit_->LoadSound(7, aiff));
        // Loading replaces: the failed load leaves no sound 7, not the earlier one.
        EXPECT_FALSE(toolkit_->LoadSound(7, bad));
        EXPECT_FALSE(toolkit_->SoundExists(7));
        toolkit_->PlaySoundFromStart(7);
        EXPECT_FALSE(toolkit_->SoundPlaying(7));
        EXPECT_FALSE(DecodeSoundFile(bad).ok());
    }
    EXPECT_NE(DecodeSoundFile(text).reason().find(text), std::string::npos);
}

TEST_F(QtSound, EventSoundsPlayAtMostTheCapAtOnceOneAfterAnother) {
    // A drop of a thousand files asks for a thousand sounds at once; the theme has no such event,
    // so each would be the fallback file. The first starts at once, the others wait their turn.
    for (int i = 0; i < 1000; ++i) {
        toolkit_->PlayEventSound("file-trash", kDropSound);
        ASSERT_LE(toolkit_->event_sounds().Playing(), EventSounds::kDefaultCap);
    }
    EXPECT_EQ(toolkit_->event_sounds().Started(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(toolkit_->event_sounds().Started(), EventSounds::kDefaultCap, 5000);
    // Finished streams are counted off from libcanberra's thread, which frees their places.
    QTRY_COMPARE_WITH_TIMEOUT(toolkit_->event_sounds().Playing(), 0, 5000);
    EXPECT_EQ(toolkit_->event_sounds().Started(), EventSounds::kDefaultCap);
    toolkit_->PlayEventSound("file-trash", kDropSound);
    EXPECT_EQ(toolkit_->event_sounds().Started(), EventSounds::kDefaultCap + 1);
}

TEST_F(QtSound, AnEventWithoutSoundOrFallbackPlaysNothing) {
    toolkit_->PlayEventSound("kelvary-no-such-event", "");
    toolkit_->PlayEventSound("kelvary-no-such-event", home_->path() + "vanished.wav");
    EXPECT_EQ(toolkit_->event_sounds().Started(), 0);
    // An event the theme has plays without its fallback.
    toolkit_->PlayEventSound("bell", "");
    EXPECT_EQ(toolkit_->event_sounds().Started(), 1);
}

// parec on the null sink's monitor, ended however the test leaves (closing the handle would
// otherwise wait for it forever).
class Recorder {
public:
    explicit Recorder(ProcessHandle process) : process_(std::move(process)) {}
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder() { Stop(); }
    void Stop() {
        if (stopped_) return;
        stopped_ = true;
        kill(process_.pid(), SIGINT);
        process_.Close();
    }

private:
    ProcessHandle process_;
    bool stopped_ = false;
};

// What reaches the null sink while `play` runs and its sounds end, as parec records it.
Samples RecordWhile(const std::string& recording, const std::function<void()>& play,
                    const EventSoundOutput& sounds) {
    // A short latency, or parec keeps two seconds of samples back and drops them when it ends.
    auto started = StartProcess("parec",
                                {"--latency-msec=20", "-d", "kelvary_null.monitor",
                                 "--file-format=wav", "--channels=1", "--rate=44100", recording},
                                FolderPart(recording), false);
    EXPECT_TRUE(started.ok()) << started.reason();
    if (!started.ok()) return {};
    Recorder parec(std::move(started.value()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    play();
    QTest::qWait(50);
    [&] { QTRY_COMPARE_WITH_TIMEOUT(sounds.Playing(), 0, 5000); }();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    parec.Stop();
    return ReadSamples(recording);
}

// What reaches the null sink is recorded from its monitor: the fallback drop sound really sounds.
TEST_F(QtSound, TheFallbackDropSoundReachesTheOutput) {
    const Samples s = RecordWhile(
        home_->path() + "recorded.wav",
        [&] {
            toolkit_->PlayEventSound("file-trash", kDropSound);
            ASSERT_EQ(toolkit_->event_sounds().Started(), 1);
        },
        toolkit_->event_sounds());
    ASSERT_FALSE(s.values.empty()) << "nothing recorded";
    EXPECT_GT(s.Peak(), 0.05f);
}

// A sound as loud as full scale, asked for ten times at once: the server mixes what overlaps,
// and the sum stays below full scale; each starts a spacing after the one before.
TEST_F(QtSound, OverlappingEventSoundsNeverClip) {
    const std::string loud = home_->path() + "loud.wav";
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(loud.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // A square wave at full scale for a second: any two copies that meet would clip.
        std::vector<short> samples(44100);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 50) % 2 ? 32767 : -32767;
        ASSERT_EQ(sf_writef_short(file, samples.data(), sf_count_t(samples.size())),
                  sf_count_t(samples.size()));
        sf_close(file);
    }
    int burst = 0;
    for (const std::string& file : {loud, kDropSound}) {
        ++burst;
        const Samples s = RecordWhile(
            home_->path() + "burst.wav",
            [&] {
                for (int i = 0; i < 10; ++i)
                    toolkit_->PlayEventSound("kelvary-no-such-event", file);
            },
            toolkit_->event_sounds());
        ASSERT_FALSE(s.values.empty()) << file;
        EXPECT_LT(s.Peak(), 0.999f) << file;
        EXPECT_GT(s.Peak(), 0.05f) << file;
        // Every place was taken, one after another.
        EXPECT_EQ(toolkit_->event_sounds().Started(), burst * EventSounds::kDefaultCap) << file;
    }
}

}  // namespace
}  // namespace kelvary
