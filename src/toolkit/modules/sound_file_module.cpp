// The sound-file module: what sound_file.h asks of a file, read with libsndfile.
#include "toolkit/sound_file_module.h"

#include <sndfile.h>

namespace kelvary {

namespace {

Result<double> SndfileSeconds(const std::string& path) {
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

}  // namespace

}  // namespace kelvary

extern "C" __attribute__((visibility("default"))) const kelvary::SoundFileModule*
kelvary_sound_file_module() {
    static constexpr kelvary::SoundFileModule kModule{&kelvary::SndfileSeconds};
    return &kModule;
}
