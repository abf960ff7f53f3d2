#include "toolkit/sound_file.h"

#include <sndfile.h>

namespace kelvary {

Result<double> SoundFileSeconds(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return Failure{"cannot read the sound file " + path + ": " + sf_strerror(nullptr)};
    }
    sf_close(file);
    // A stream of unknown length reports SF_COUNT_MAX frames; that is no length either.
    if (info.samplerate <= 0 || info.frames < 0 || info.frames == SF_COUNT_MAX) {
        return Failure{"cannot read the sound file " + path + ": it tells no length"};
    }
    return static_cast<double>(info.frames) / info.samplerate;
}

}  // namespace kelvary
