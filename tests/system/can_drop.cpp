/*
 * Drives a real drag from a helper program onto the can and, for the sound tests, records the
 * sound server around it. DropFilesAndRecord ties the parts together: it starts the recorder,
 * drops the files through DragOntoCan, waits until they have left their places, stops the recorder
 * and loads the result. Failures are reported to the running test here, and callers get an empty
 * string or a rate of 0.
 */
#include "system/can_drop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

namespace kelvary::testing {

namespace {
// The drag source stands left of the can, on the same row.
constexpr int kSourceX = 60;
}  // namespace

std::string DragOntoCan(DesktopSession& desk, const WindowInfo& can,
                        const std::vector<std::string>& paths) {
    std::vector<std::string> args = {std::to_string(kSourceX), std::to_string(can.y)};
    args.insert(args.end(), paths.begin(), paths.end());
    auto source = desk.Launch("drag_source", KELVARY_DRAG_SOURCE, args);
    if (!source.ok()) {
        ADD_FAILURE() << source.reason();
        return {};
    }
    if (!source.value()->WaitForLine([](const std::string& l) { return l == "ready"; },
                                     kUpTimeout)) {
        ADD_FAILURE() << "the drag source did not show";
        return {};
    }
    const auto from = desk.WaitForWindow("kelvary-drag-source");
    if (!from) {
        ADD_FAILURE() << "no drag source window";
        return {};
    }
    if (Status dragged = desk.DragAndDrop(*from, can); !dragged.ok()) {
        ADD_FAILURE() << dragged.reason();
        return {};
    }
    // A timeout yields a text no "drag-finished" line can equal, so a caller's comparison fails
    // with a readable message.
    return source.value()
        ->WaitForLine([](const std::string& l) { return l.starts_with("drag-finished "); },
                      kUpTimeout)
        .value_or("the drag did not end");
}

Recording ReadRecording(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Recording r;
    if (file == nullptr || info.channels != 1) {
        if (file != nullptr) sf_close(file);
        return r;
    }
    r.rate = info.samplerate;
    r.samples.resize(static_cast<std::size_t>(info.frames));
    // The first resize makes room for the frames the header declares; this one cuts the buffer to
    // those actually read. With one channel a frame is one sample, so the counts agree.
    r.samples.resize(static_cast<std::size_t>(sf_readf_float(file, r.samples.data(), info.frames)));
    sf_close(file);
    return r;
}

Recording DropOneFileAndRecord(DesktopSession& desk, const WindowInfo& can,
                               const ChildProcess& program) {
    return DropFilesAndRecord(desk, can, program, 1);
}

Recording DropFilesAndRecord(DesktopSession& desk, const WindowInfo& can,
                             const ChildProcess& program, int count) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(desk.home().Write("Documents/letter " + std::to_string(i) + ".txt", "x"));
    }
    const std::string recorded = desk.home().path() + "recorded.wav";
    auto recorder = desk.RecordSound(recorded);
    if (!recorder.ok()) {
        ADD_FAILURE() << recorder.reason();
        return {};
    }
    // Gives the recorder time to get going, so the start of the sound is not lost.
    std::this_thread::sleep_for(milliseconds{500});

    EXPECT_EQ(DragOntoCan(desk, can, files), "drag-finished 1");
    // The end of the drag does not prove the files were moved, so their disappearance is awaited
    // separately.
    if (!WaitUntil(kUpTimeout, [&] {
            return std::none_of(files.begin(), files.end(),
                                [](const std::string& f) { return std::filesystem::exists(f); });
        })) {
        ADD_FAILURE() << "a dropped file is still there\n" << program.Log();
        return {};
    }
    // Long enough for the sound to end at the server and reach the recorder.
    std::this_thread::sleep_for(milliseconds{1500});
    // The recording is read only after the recorder has exited, when nothing writes to it any
    // more.
    if (!recorder.value()->Signal(SIGINT).ok() || !recorder.value()->WaitForExit(kUpTimeout)) {
        ADD_FAILURE() << "parec did not end";
        return {};
    }
    Recording r = ReadRecording(recorded);
    if (r.rate == 0) ADD_FAILURE() << "no recording in " << recorded;
    return r;
}

std::vector<float> LoudPart(const Recording& r, float threshold) {
    auto loud = [threshold](float v) { return std::fabs(v) > threshold; };
    const auto first = std::find_if(r.samples.begin(), r.samples.end(), loud);
    if (first == r.samples.end()) return {};
    // base() of the reverse match points one past the last loud sample, which is the end the range
    // needs. With threshold 0.02, {0, 0.1, 0, -0.05, 0} gives {0.1, 0, -0.05}: quiet samples in
    // between stay.
    const auto last = std::find_if(r.samples.rbegin(), r.samples.rend(), loud).base();
    return {first, last};
}

}  // namespace kelvary::testing
