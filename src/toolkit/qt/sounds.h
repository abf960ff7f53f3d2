#pragma once
// Sounds on a real desktop: the desktop's event sounds through libcanberra, and numbered sounds
// decoded with libsndfile and played through a QAudioSink. Built into the sound module
// (sound_module.h), never into the program itself.

#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "toolkit/qt/sound_module.h"

class QAudioSink;
class QTimer;
struct ca_context;

namespace kelvary {

// A whole sound file decoded into signed 16-bit interleaved samples.
struct DecodedSound {
    QAudioFormat format;
    QByteArray samples;
};

Result<DecodedSound> DecodeSoundFile(const std::string& path);

// The samples of `sound` in the `target` format: sample format, channel count and rate converted
// (the rate by linear interpolation, enough for short effects).
QByteArray ConvertSamples(const DecodedSound& sound, const QAudioFormat& target);

// The desktop's event sounds, played asynchronously. A drop of a thousand files asks for a
// thousand sounds in a moment; only `cap` streams play or wait at once and the rest are not
// played, so the sound server is never flooded. The sounds of one burst start `spacing_ms`
// apart, and each is played at a volume that keeps the sum of all that play at once below full
// scale: the sound server mixes them, and an overlap at full volume would clip.
class EventSounds final : public EventSoundOutput {
public:
    static constexpr int kDefaultCap = 4;
    static constexpr int kDefaultSpacingMs = 80;
    explicit EventSounds(int cap = kDefaultCap, int spacing_ms = kDefaultSpacingMs);
    ~EventSounds() override;
    EventSounds(const EventSounds&) = delete;
    EventSounds& operator=(const EventSounds&) = delete;

    // The theme's `event_id`, else the file `fallback_file`; nothing when the desktop's event
    // sounds are off, when `cap` sounds are playing or waiting or when there is no sound server.
    // Starts now, or `spacing_ms` after the last one started (on the loop's timer).
    void Play(std::string_view event_id, const std::string& fallback_file) override;

    // What has been started and is still playing, and how many were ever started.
    int Playing() const override;
    int Started() const override;

private:
    struct Request {
        std::string event_id;
        std::string fallback_file;
    };

    bool Open();
    void StartDue();
    void Start(const Request& request);
    // The loudest sample of a fallback file, full scale 1; 1 when it cannot be read.
    double FilePeak(const std::string& path);
    // Runs on libcanberra's own thread when a stream ends.
    static void Finished(ca_context* context, std::uint32_t id, int error, void* userdata);
    void Forget(std::uint32_t id);

    int cap_;
    int spacing_ms_;
    ca_context* context_ = nullptr;
    bool open_failed_ = false;
    std::uint32_t next_id_ = 1;
    std::deque<Request> waiting_;
    std::unique_ptr<QTimer> next_start_;
    std::optional<std::chrono::steady_clock::time_point> last_start_;
    std::map<std::string, double> file_peaks_;
    mutable std::mutex mutex_;
    // Each playing stream and the loudest it can be at the output, full scale 1.
    std::map<std::uint32_t, double> playing_;  // under mutex_
    int started_ = 0;                          // under mutex_
};

// One numbered sound: its decoded samples and, while it plays, its sink on the default output.
class FileSound final : public FileSoundOutput {
public:
    explicit FileSound(DecodedSound sound);
    ~FileSound() override;
    FileSound(const FileSound&) = delete;
    FileSound& operator=(const FileSound&) = delete;

    void PlayFromStart() override;
    bool Playing() const override;
    void Stop() override;

private:
    DecodedSound sound_;
    QByteArray output_samples_;
    QBuffer buffer_;
    std::unique_ptr<QAudioSink> sink_;
};

}  // namespace kelvary
