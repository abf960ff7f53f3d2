#include "toolkit/qt/sounds.h"

#include <canberra.h>
#include <sndfile.h>

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kelvary {

Result<DecodedSound> DecodeSoundFile(const std::string& path) {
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
    const sf_count_t read = sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    if (read < 0) {
        return Failure{"cannot decode the sound file " + path + ": reading its samples failed"};
    }
    const auto bytes = static_cast<qsizetype>(static_cast<std::size_t>(read) *
                                              static_cast<std::size_t>(info.channels) *
                                              sizeof(short));
    sound.samples = QByteArray(reinterpret_cast<const char*>(samples.data()), bytes);
    return sound;
}

namespace {

void PutSample(char* out, QAudioFormat::SampleFormat format, float value) {
    value = std::clamp(value, -1.0f, 1.0f);
    switch (format) {
        case QAudioFormat::UInt8: {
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

QByteArray ConvertSamples(const DecodedSound& sound, const QAudioFormat& target) {
    const int in_channels = sound.format.channelCount();
    const int out_channels = target.channelCount();
    if (in_channels <= 0 || out_channels <= 0 || target.sampleRate() <= 0) {
        return {};
    }
    const auto* in = reinterpret_cast<const std::int16_t*>(sound.samples.constData());
    const qsizetype in_frames = sound.samples.size() / qsizetype(sizeof(std::int16_t) * in_channels);
    const double step = double(sound.format.sampleRate()) / target.sampleRate();
    const auto out_frames = static_cast<qsizetype>(std::floor(double(in_frames) / step));
    const int width = target.bytesPerSample();
    QByteArray out(out_frames * out_channels * width, '\0');
    auto sample_at = [&](qsizetype frame, int channel) {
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
                    value += (1 - fraction) * sample_at(frame, i) + fraction * sample_at(frame + 1, i);
                }
                value /= static_cast<float>(in_channels);
            } else {
                const int from = std::min(c, in_channels - 1);
                value = (1 - fraction) * sample_at(frame, from) + fraction * sample_at(frame + 1, from);
            }
            PutSample(out.data() + (f * out_channels + c) * width, target.sampleFormat(), value);
        }
    }
    return out;
}

// ---- Event sounds -------------------------------------------------------------------------------

EventSounds::EventSounds(int cap) : cap_(cap) {}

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
        open_failed_ = true;
        return false;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Kelvary", CA_PROP_APPLICATION_ID,
                            "kelvary", nullptr);
    if (ca_context_open(context_) != CA_SUCCESS) {
        ca_context_destroy(context_);
        context_ = nullptr;
        open_failed_ = true;
        return false;
    }
    return true;
}

void EventSounds::Finished(ca_context*, std::uint32_t id, int, void* userdata) {
    static_cast<EventSounds*>(userdata)->Forget(id);
}

void EventSounds::Forget(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    playing_.erase(id);
}

void EventSounds::Play(std::string_view event_id, const std::string& fallback_file) {
    if (!Open()) {
        return;
    }
    const std::uint32_t id = next_id_++;
    {
        std::lock_guard lock(mutex_);
        if (static_cast<int>(playing_.size()) >= cap_) {
            return;
        }
        // Counted before the call: a short sound can end before ca_context_play_full returns.
        playing_.insert(id);
        ++started_;
    }
    const std::string event(event_id);
    ca_proplist* props = nullptr;
    ca_proplist_create(&props);
    ca_proplist_sets(props, CA_PROP_EVENT_ID, event.c_str());
    int result = ca_context_play_full(context_, id, props, &EventSounds::Finished, this);
    ca_proplist_destroy(props);
    if (result == CA_ERROR_NOTFOUND && !fallback_file.empty()) {
        ca_proplist_create(&props);
        ca_proplist_sets(props, CA_PROP_MEDIA_FILENAME, fallback_file.c_str());
            result = ca_context_play_full(context_, id, props, &EventSounds::Finished, this);
        ca_proplist_destroy(props);
    }
    // CA_ERROR_DISABLED (event sounds switched off) lands here too: nothing plays, by choice.
    if (result != CA_SUCCESS) {
        std::lock_guard lock(mutex_);
        playing_.erase(id);
        --started_;
    }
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
    buffer_.setData(output_samples_);
    buffer_.open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->start(&buffer_);
}

bool FileSound::Playing() const {
    return sink_ != nullptr && sink_->state() == QAudio::ActiveState;
}

void FileSound::Stop() {
    if (sink_ != nullptr) {
        sink_->stop();
        sink_.reset();
    }
    buffer_.close();
}

}  // namespace kelvary
