#pragma once
// One record of the Toolkit's event queue.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvary {

// The value the Toolkit uses for "no number" in event records, and for "keep this value" in
// window geometry calls.
inline constexpr int kNone = -65535;

// Event kinds the Toolkit generates. The Toolkit also generates 4, 6-9, 11-14 and 17 in its
// numbering; no backend here produces them and the application ignores them.
namespace kind {
inline constexpr int kMenu = 1;
inline constexpr int kCloseWindow = 2;
inline constexpr int kControl = 3;
inline constexpr int kMoveWindow = 5;
inline constexpr int kDrop = 10;
inline constexpr int kTimer = 15;
inline constexpr int kRightClick = 16;
inline constexpr int kLeftDoubleClick = 18;
// The session asks the program to quit (log-out, or a quit from another program). The
// application decides what that means for it.
inline constexpr int kQuitRequest = 19;
// The system ends the process (SIGTERM): not a request, nothing may refuse it. It is handed out
// ahead of everything queued, once any open box has closed unanswered (see
// Toolkit::TerminationRequested).
inline constexpr int kTerminate = 20;
// Screens were added, removed, resized or rearranged (which may move the origin of the
// coordinates with the primary screen). A burst of changes merges into one event.
inline constexpr int kScreensChanged = 21;
// Kinds from here up are the program's own; they are appended and never merged.
inline constexpr int kFirstProgramKind = 65536;
}  // namespace kind

// Types of control events.
namespace control_event {
inline constexpr int kClicked = 0;
inline constexpr int kSelectionChanged = 768;
}  // namespace control_event

struct Event {
    int kind = 0;
    int window = kNone;
    int object = kNone;  // menu item, control or timer number
    int type = kNone;
    std::int64_t data = 0;
    // Dropped paths of a drop event, each one whole: a path may itself hold a line feed.
    std::vector<std::string> paths;

    // The dropped paths joined by line feeds: the textual view of the drop payload.
    std::string DropFileText() const;

    // Identity used by the merge rule of generated events.
    bool SameIdentity(const Event& other) const {
        return kind == other.kind && window == other.window && object == other.object &&
               type == other.type;
    }
};

inline Event MakeEvent(int kind, int window, int object = kNone, int type = kNone) {
    Event event;
    event.kind = kind;
    event.window = window;
    event.object = object;
    event.type = type;
    return event;
}

}  // namespace kelvary
