#pragma once
// What the sound-file module (libsndfile with its codecs) hands to sound_file.h's routine, which
// loads it at the first file asked about.

#include <string>

#include "base/result.h"

namespace kelvary {

struct SoundFileModule {
    Result<double> (*seconds)(const std::string& path);
};

inline constexpr char kSoundFileModuleFile[] = "sound-file.so";
inline constexpr char kSoundFileModuleEntry[] = "kelvary_sound_file_module";

}  // namespace kelvary
