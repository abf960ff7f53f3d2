#pragma once
// Sounds on a real desktop: the desktop's event sounds through libcanberra, and numbered sounds
// decoded with libsndfile and played through a QAudioSink.

#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"

class QAudioSink;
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
// thousand sounds in a moment; only `cap` streams play at once and the rest are not played, so
// the sound server is never flooded.
class EventSounds {
public:
    static constexpr int kDefaultCap = 4;

    explicit EventSounds(int cap = kDefaultCap);
    ~EventSounds();
    EventSounds(const EventSounds&) = delete;
    EventSounds& operator=(const EventSounds&) = delete;

    // The theme's `event_id`, else the file `fallback_file`; nothing when the desktop's event
    // sounds are off, when `cap` sounds are playing or when there is no sound server.
    void Play(std::string_view event_id, const std::string& fallback_file);

    // What has been started and is still playing, and how many were ever started.
    int Playing() const;
    int Started() const;

private:
    bool Open();
    // Runs on libcanberra's own thread when a stream ends.
    static void Finished(ca_context* context, std::uint32_t id, int error, void* userdata);
    void Forget(std::uint32_t id);

    int cap_;
    ca_context* context_ = nullptr;
    bool open_failed_ = false;
    std::uint32_t next_id_ = 1;
    mutable std::mutex mutex_;
    std::set<std::uint32_t> playing_;  // under mutex_
    int started_ = 0;                  // under mutex_
};

// One numbered sound: its decoded samples and, while it plays, its sink on the default output.
class FileSound {
public:
    explicit FileSound(DecodedSound sound);
    ~FileSound();
    FileSound(const FileSound&) = delete;
    FileSound& operator=(const FileSound&) = delete;

    void PlayFromStart();
    bool Playing() const;
    void Stop();

private:
    DecodedSound sound_;
    QByteArray output_samples_;
    QBuffer buffer_;
    std::unique_ptr<QAudioSink> sink_;
};

}  // namespace kelvary
