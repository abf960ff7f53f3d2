/*
 * Decodes sound files to 16-bit samples and plays them in two ways. Event sounds are queued on the
 * caller's thread and started a set time apart, with a volume budget shared among the running
 * streams; a timer restarts the queue, and libcanberra's end-of-stream callback gives a stream's
 * share back under a mutex. Numbered sounds keep their decoded samples and feed them from a memory
 * buffer to an audio sink, converted first if the output device does not support their format. An
 * exported C function hands out the factories for both.
 */
#include "toolkit/qt/sounds.h"

#include <canberra.h>
#include <sndfile.h>

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kelvary {

// Failures come back as a message holding the path. On success the samples are in the file's own
// channel count and rate, with no resampling.
Result<DecodedSound> DecodeSoundFile(const std::string& path) {
    // libsndfile wants the format field zero when it opens a file for reading, hence the empty
    // braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return Failure{"cannot decode the sound file " + path + ": " + sf_strerror(nullptr)};
    }
    // QAudioFormat counts channels and rates in int; a file claiming more is not a sound we play.
    if (info.channels <= 0 || info.channels > 64 || info.samplerate <= 0 || info.frames < 0) {
        sf_close(file);
        return Failure{"cannot decode the sound file " + path + ": it has no usable audio"};
    }
    DecodedSound sound;
    sound.format.setSampleFormat(QAudioFormat::Int16);
    sound.format.setChannelCount(info.channels);
    sound.format.setSampleRate(info.samplerate);
    std::vector<short> samples(static_cast<std::size_t>(info.frames) *
                               static_cast<std::size_t>(info.channels));
    // A frame is one sample for each channel. The count read can be lower than the header's, so
    // the size below comes from this result: 1000 stereo frames read give 1000 * 2 * 2 = 4000
    // bytes.
    const sf_count_t read = sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    if (read < 0) {
        return Failure{"cannot decode the sound file " + path + ": reading its samples failed"};
    }
    const qsizetype bytes = static_cast<qsizetype>(read) * static_cast<qsizetype>(info.channels) *
                            static_cast<qsizetype>(sizeof(short));
    // This QByteArray constructor copies, so the samples outlive the local vector.
    sound.samples = QByteArray(reinterpret_cast<const char*>(samples.data()), bytes);
    return sound;
}

namespace {

// Writes one sample at the width of the format. It goes through memcpy because the output is a
// plain byte array. The clamp keeps the scaled values within the integer types.
void PutSample(char* out, QAudioFormat::SampleFormat format, float value) {
    value = std::clamp(value, -1.0f, 1.0f);
    switch (format) {
        case QAudioFormat::UInt8: {
            // Unsigned 8-bit audio has its silence at 128, so -1, 0 and 1 become 1, 128 and 255.
            const auto v = static_cast<unsigned char>(std::lround(value * 127.0f) + 128);
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case QAudioFormat::Int16: {
            const auto v = static_cast<std::int16_t>(std::lround(value * 32767.0f));
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case QAudioFormat::Int32: {
            // The factor is a double because a float cannot hold 2147483647: it would round up to
            // 2147483648, one past the largest value.
            const auto v = static_cast<std::int32_t>(std::lround(value * 2147483647.0));
            std::memcpy(out, &v, sizeof v);
            break;
        }
        default:
            std::memcpy(out, &value, sizeof value);
            break;
    }
}

}  // namespace

// Walks the output frames and works out for each where it falls in the input. Returns an empty
// array if either channel count or the target rate is not positive.
QByteArray ConvertSamples(const DecodedSound& sound, const QAudioFormat& target) {
    const int in_channels = sound.format.channelCount();
    const int out_channels = target.channelCount();
    if (in_channels <= 0 || out_channels <= 0 || target.sampleRate() <= 0) {
        return {};
    }
    const auto* in = reinterpret_cast<const std::int16_t*>(sound.samples.constData());
    const qsizetype in_frames =
        sound.samples.size() / qsizetype(sizeof(std::int16_t) * in_channels);
    // Input frames per output frame. From 22050 to 44100 Hz it is 0.5, so 100 frames become 200,
    // and output frame 3 lies at 1.5, halfway between input frames 1 and 2.
    const double step = double(sound.format.sampleRate()) / target.sampleRate();
    const auto out_frames = static_cast<qsizetype>(std::floor(double(in_frames) / step));
    const int width = target.bytesPerSample();
    QByteArray out(out_frames * out_channels * width, '\0');
    auto sample_at = [&](qsizetype frame, int channel) {
        // The last output frames may ask for the frame after the end; they get the last one again.
        // With no input frames the loop below does not run, so the index cannot become -1.
        frame = std::min(frame, in_frames - 1);
        return in[frame * in_channels + channel] / 32768.0f;
    };
    for (qsizetype f = 0; f < out_frames; ++f) {
        const double position = f * step;
        const auto frame = static_cast<qsizetype>(position);
        const auto fraction = static_cast<float>(position - double(frame));
        for (int c = 0; c < out_channels; ++c) {
            float value = 0;
            if (out_channels == 1 && in_channels > 1) {
                // Down to mono: every channel counts alike.
                for (int i = 0; i < in_channels; ++i) {
                    value +=
                        (1 - fraction) * sample_at(frame, i) + fraction * sample_at(frame + 1, i);
                }
                value /= static_cast<float>(in_channels);
            } else {
                // Extra output channels repeat the last input channel, so mono reaches both sides
                // of a stereo device. With fewer output channels, but more than one, the surplus
                // input channels are dropped.
                const int from = std::min(c, in_channels - 1);
                value =
                    (1 - fraction) * sample_at(frame, from) + fraction * sample_at(frame + 1, from);
            }
            PutSample(out.data() + (f * out_channels + c) * width, target.sampleFormat(), value);
        }
    }
    return out;
}

// ---- Event sounds -------------------------------------------------------------------------------

namespace {

// The loudest the sum of the streams may get at the output, full scale 1: a hair below it, so
// the server's own rounding cannot reach it either.
constexpr double kMixCeiling = 0.9;
// Below this a stream would hardly be heard; it is not worth a place.
constexpr double kQuietestShare = 0.01;

// libcanberra takes a stream's volume in decibels; rounded down, so never louder than asked.
std::string VolumeDecibels(double gain) {
    // A gain of 0.5 is -6.0206 dB and becomes -6.03. The gain must be above zero, which the least
    // share in Start ensures.
    const double decibels = std::floor(20.0 * std::log10(gain) * 100.0) / 100.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", decibels);
    return text;
}

}  // namespace

EventSounds::EventSounds(int cap, int spacing_ms)
    : cap_(cap), spacing_ms_(spacing_ms), next_start_(std::make_unique<QTimer>()) {
    next_start_->setSingleShot(true);
    // The timer is also the connection's context object, so the lambda cannot run once the timer
    // is gone.
    QObject::connect(next_start_.get(), &QTimer::timeout, next_start_.get(),
                     [this] { StartDue(); });
}

EventSounds::~EventSounds() {
    // Destroying the context ends what still plays and runs each stream's callback before it
    // returns, so none reaches this object afterwards.
    if (context_ != nullptr) {
        ca_context_destroy(context_);
    }
}

bool EventSounds::Open() {
    if (context_ != nullptr) {
        return true;
    }
    if (open_failed_) {
        return false;
    }
    // Opened at the first sound rather than at start-up: most runs never drop anything.
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        // A failure is remembered: later sounds return at once instead of trying the sound system
        // again.
        open_failed_ = true;
        return false;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Kelvary", CA_PROP_APPLICATION_ID,
                            "kelvary", nullptr);
    if (ca_context_open(context_) != CA_SUCCESS) {
        ca_context_destroy(context_);
        // Null again, so the destructor does not destroy the context a second time.
        context_ = nullptr;
        open_failed_ = true;
        return false;
    }
    return true;
}

void EventSounds::Finished(ca_context*, std::uint32_t id, int, void* userdata) {
    static_cast<EventSounds*>(userdata)->Forget(id);
}

// Only frees the stream's place and its share of the volume. It starts nothing, since the queue
// and the timer belong to the caller's thread.
void EventSounds::Forget(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    playing_.erase(id);
}

void EventSounds::Play(std::string_view event_id, const std::string& fallback_file) {
    if (!Open()) {
        return;
    }
    {
        // The lock guards the playing streams against the callback thread. It must be released
        // before StartDue, because Start takes the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        if (static_cast<int>(playing_.size() + waiting_.size()) >= cap_) {
            return;
        }
    }
    waiting_.push_back(Request{std::string(event_id), fallback_file});
    StartDue();
}

// Starts requests in order until one is not yet due, then arms the timer for it. A request that
// fails to start leaves the last start time alone, so the next one is tried without a wait.
void EventSounds::StartDue() {
    using std::chrono::steady_clock;
    while (!waiting_.empty()) {
        const steady_clock::time_point now = steady_clock::now();
        const steady_clock::time_point due =
            last_start_.value_or(now) + std::chrono::milliseconds(last_start_ ? spacing_ms_ : 0);
        if (now < due) {
            // Rounded up so the timer does not fire early: 49.5 ms left gives 50. A new Play
            // restarts the timer, but the due time still counts from the last start, so it is not
            // pushed back.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
            next_start_->start(static_cast<int>(wait.count()));
            return;
        }
        const Request request = std::move(waiting_.front());
        waiting_.pop_front();
        Start(request);
    }
}

double EventSounds::FilePeak(const std::string& path) {
    if (auto known = file_peaks_.find(path); known != file_peaks_.end()) return known->second;
    double peak = 1.0;
    if (Result<DecodedSound> sound = DecodeSoundFile(path); sound.ok()) {
        const auto* samples =
            reinterpret_cast<const std::int16_t*>(sound.value().samples.constData());
        const qsizetype count = sound.value().samples.size() / qsizetype(sizeof(std::int16_t));
        int loudest = 0;
        for (qsizetype i = 0; i < count; ++i)
            loudest = std::max(loudest, std::abs(int(samples[i])));
        // The lower bound keeps a silent file from causing a division by zero in Start.
        peak = std::max(double(loudest) / 32768.0, kQuietestShare);
    }
    // The fallback value of 1 is kept too, so an unreadable file is not decoded again for each
    // sound.
    file_peaks_.emplace(path, peak);
    return peak;
}

// Reserves a share of the volume, tries the theme's sound, then the file, and takes the
// reservation back if neither plays.
void EventSounds::Start(const Request& request) {
    const std::uint32_t id = next_id_++;
    double share = 0;
    {
        std::lock_guard lock(mutex_);
        double sounding = 0;
        for (const auto& [playing_id, loudest] : playing_) sounding += loudest;
        // Half of what is left, so the ones that may follow still fit; the last place takes it all.
        const double left = kMixCeiling - sounding;
        // With four places and nothing playing, the shares are 0.45, 0.225, 0.1125 and 0.1125,
        // which add up to the ceiling of 0.9.
        share = static_cast<int>(playing_.size()) + 1 >= cap_ ? left : left / 2;
        if (share < kQuietestShare) {
            return;
        }
        // A theme's sound may be as loud as full scale. Counted before the call: a short sound
        // can end before ca_context_play_full returns.
        playing_[id] = std::min(share, 1.0);
        ++started_;
    }
    ca_proplist* props = nullptr;
    ca_proplist_create(&props);
    ca_proplist_sets(props, CA_PROP_EVENT_ID, request.event_id.c_str());
    ca_proplist_sets(props, CA_PROP_CANBERRA_VOLUME, VolumeDecibels(std::min(share, 1.0)).c_str());
    int result = ca_context_play_full(context_, id, props, &EventSounds::Finished, this);
    ca_proplist_destroy(props);
    if (result == CA_ERROR_NOTFOUND && !request.fallback_file.empty()) {
        // The fallback's own loudness is known, so a quiet file is not made quieter still.
        const double peak = FilePeak(request.fallback_file);
        // With a share of 0.45 and a peak of 0.25 the gain stops at 1. The stream is then counted
        // as 0.25, not 0.45, which leaves more for the next ones.
        const double gain = std::min(share / peak, 1.0);
        {
            std::lock_guard lock(mutex_);
            playing_[id] = gain * peak;
        }
        ca_proplist_create(&props);
        ca_proplist_sets(props, CA_PROP_MEDIA_FILENAME, request.fallback_file.c_str());
        ca_proplist_sets(props, CA_PROP_CANBERRA_VOLUME, VolumeDecibels(gain).c_str());
        result = ca_context_play_full(context_, id, props, &EventSounds::Finished, this);
        ca_proplist_destroy(props);
    }
    // CA_ERROR_DISABLED (event sounds switched off) lands here too: nothing plays, by choice.
    if (result != CA_SUCCESS) {
        std::lock_guard lock(mutex_);
        playing_.erase(id);
        // Takes back the early count, so a sound that did not play is not reported as started.
        --started_;
        return;
    }
    last_start_ = std::chrono::steady_clock::now();
}

int EventSounds::Playing() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(playing_.size());
}

int EventSounds::Started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

// ---- Numbered sounds ----------------------------------------------------------------------------

FileSound::FileSound(DecodedSound sound) : sound_(std::move(sound)) {}

FileSound::~FileSound() {
    Stop();
}

// Starts over if the sound is already playing. The default output is looked up on each call, so a
// changed device is used from the next play on; without a device nothing plays.
void FileSound::PlayFromStart() {
    Stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        return;
    }
    QAudioFormat format = sound_.format;
    if (device.isFormatSupported(format)) {
        output_samples_ = sound_.samples;
    } else {
        format = device.preferredFormat();
        output_samples_ = ConvertSamples(sound_, format);
    }
    // QBuffer must be closed when its data is set, which the Stop above ensures.
    buffer_.setData(output_samples_);
    buffer_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    // The sink pulls from the buffer while it plays, so the buffer has to stay open and unchanged
    // until the sink has stopped.
    sink_->start(&buffer_);
}

bool FileSound::Playing() const {
    // The sink goes idle when the buffer runs out, so this turns false at the end of the sound
    // even though the sink still exists.
    return sink_ != nullptr && sink_->state() == QAudio::ActiveState;
}

void FileSound::Stop() {
    if (sink_ != nullptr) {
        // The sink goes first, as it reads from the buffer closed below. Calling this with nothing
        // playing does no harm.
        sink_->stop();
        sink_.reset();
    }
    buffer_.close();
}

namespace {

std::unique_ptr<EventSoundOutput> MakeEventSounds() {
    return std::make_unique<EventSounds>();
}

std::unique_ptr<FileSoundOutput> MakeFileSound(const std::string& path) {
    Result<DecodedSound> decoded = DecodeSoundFile(path);
    // The caller learns only that decoding failed; the message is dropped here.
    if (!decoded.ok()) return nullptr;
    return std::make_unique<FileSound>(std::move(decoded.value()));
}

}  // namespace

}  // namespace kelvary

// C linkage keeps the name unmangled, so it can be looked up by the string in kSoundModuleEntry;
// the two must match. Default visibility keeps it exported.
extern "C" __attribute__((visibility("default"))) const kelvary::SoundModule*
kelvary_sound_module() {
    // Static, so the returned pointer stays valid after the call, for as long as the module is
    // loaded. The initialisers follow the field order of SoundModule.
    static constexpr kelvary::SoundModule kModule{&kelvary::MakeEventSounds,
                                                  &kelvary::MakeFileSound};
    return &kModule;
}
