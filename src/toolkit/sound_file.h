#pragma once
// What a sound file says about itself, read from its header without playing it.

#include <string>

#include "base/result.h"

namespace kelvary {

// The length in seconds, frames over sample rate, of any file libsndfile decodes (AIFF, WAV, FLAC,
// Ogg, MP3...), whatever its name. A file it cannot open, or one that has no sample rate or
// frame count, is a failure naming the path and libsndfile's reason.
Result<double> SoundFileSeconds(const std::string& path);

}  // namespace kelvary
