#pragma once
// Dropping files on the program's can from another program, and reading back what the session's
// sound server played: shared by the drop tests of the built and of the installed program.

#include <string>
#include <vector>

#include "system/desktop_session.h"

namespace kelvary::testing {

// Drags `paths` from a drag source (KELVARY_DRAG_SOURCE) onto the can; answers how the drag ended
// ("drag-finished 1" when the can took it).
std::string DragOntoCan(DesktopSession& desk, const WindowInfo& can,
                        const std::vector<std::string>& paths);

struct Recording {
    int rate = 0;
    std::vector<float> samples;  // mono, full scale 1
};

// A mono sound file (a recording of DesktopSession::RecordSound); rate 0 when it cannot be read.
Recording ReadRecording(const std::string& path);

// Drops one new file of the private home on the can while the session's sound server is
// recorded (the desktop needs `sound`), and answers the recording once the file has gone to the
// Trash and its sound has ended. A step that fails adds a failure and answers rate 0.
Recording DropOneFileAndRecord(DesktopSession& desk, const WindowInfo& can,
                               const ChildProcess& program);

// The same with `count` new files dropped at once.
Recording DropFilesAndRecord(DesktopSession& desk, const WindowInfo& can,
                             const ChildProcess& program, int count);

// The loud part of a recording: from the first to the last sample above the threshold.
std::vector<float> LoudPart(const Recording& r, float threshold = 0.02f);

}  // namespace kelvary::testing
