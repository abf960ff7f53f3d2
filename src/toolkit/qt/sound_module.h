#pragma once
// What the sound module (Qt Multimedia with the sound server's client, libcanberra, libsndfile
// with its codecs) hands to the Qt Toolkit, which loads it at the first sound asked for.

#include <memory>
#include <string>
#include <string_view>

namespace kelvary {

// The desktop's event sounds (sounds.h: EventSounds).
class EventSoundOutput {
public:
    virtual ~EventSoundOutput() = default;
    virtual void Play(std::string_view event_id, const std::string& fallback_file) = 0;
    // What has been started and is still playing, and how many were ever started.
    virtual int Playing() const = 0;
    virtual int Started() const = 0;
};

// One numbered sound (sounds.h: FileSound).
class FileSoundOutput {
public:
    virtual ~FileSoundOutput() = default;
    virtual void PlayFromStart() = 0;
    virtual bool Playing() const = 0;
    virtual void Stop() = 0;
};

struct SoundModule {
    std::unique_ptr<EventSoundOutput> (*event_sounds)();
    // Nothing when the file cannot be decoded.
    std::unique_ptr<FileSoundOutput> (*file_sound)(const std::string& path);
};

inline constexpr char kSoundModuleFile[] = "sound.so";
inline constexpr char kSoundModuleEntry[] = "kelvary_sound_module";

}  // namespace kelvary
