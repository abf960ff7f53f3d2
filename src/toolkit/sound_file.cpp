#include "toolkit/sound_file.h"

#include "toolkit/module.h"
#include "toolkit/sound_file_module.h"

namespace kelvary {

Result<double> SoundFileSeconds(const std::string& path) {
    // Loaded when a custom sound is first chosen, not at start-up.
    const Result<const SoundFileModule*> module =
        ModuleTable<SoundFileModule>(kSoundFileModuleFile, kSoundFileModuleEntry);
    if (!module.ok()) return Failure{"cannot read the sound file " + path + ": " + module.reason()};
    return module.value()->seconds(path);
}

}  // namespace kelvary
