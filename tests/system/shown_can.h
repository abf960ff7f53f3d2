#pragma once
// The built program showing its desktop can on a private X desktop: the preferences that put it
// there, starting the program, finding the can's window, reading the counts it traces and
// comparing what the screen shows at the can with the picture of a style.

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "system/desktop_session.h"

namespace kelvary::testing {

inline constexpr char kLoopRunning[] = "kelvary: event loop running";
// Style 1 at size index 0 (96 px), unless a test says otherwise.
inline constexpr int kStyle = 1;
inline constexpr int kSide = 96;
inline constexpr int kStoredX = 300;
inline constexpr int kStoredY = 200;
// A desktop colour none of the pictures uses.
inline constexpr std::uint32_t kDesktopColor = 0x1F6E43;

std::string PreferencesPath(const DesktopSession& desk);
// The can shown at (kStoredX, kStoredY) in style 1, with more keys when given (", 'Key': value").
void PresetCan(const DesktopSession& desk, const std::string& more = "");
// A key's value in the stored preferences, as text.
std::optional<std::string> Stored(const DesktopSession& desk, const std::string& key);

// A failure is added when a step fails, and nothing answered. StartKelvary starts `program`, the
// built one when empty.
std::unique_ptr<DesktopSession> StartDesktop(const DesktopOptions& options = {});
ChildProcess* StartKelvary(DesktopSession& desk, const std::vector<std::string>& extra = {},
                           const std::string& program = {});

// The can: the program's mapped window of the can's size.
std::optional<WindowInfo> FindCan(DesktopSession& desk, const ChildProcess& program,
                                  int side = kSide);
std::optional<WindowInfo> WaitForCan(DesktopSession& desk, const ChildProcess& program);

// How a test's can is set up: the desktop, more preferences (", 'Key': value"), what to do on
// the desktop before the program starts (answering more environment for it), and the program (the
// built one when empty).
struct CanSetup {
    DesktopOptions desktop = {};
    std::string preferences = {};
    std::function<std::vector<std::string>(DesktopSession&)> prepare = {};
    std::string program = {};
};

struct ShownCan {
    std::unique_ptr<DesktopSession> desk;
    ChildProcess* program = nullptr;
    // Empty when a step failed; the failure is added.
    std::optional<WindowInfo> can;
};

// A private desktop in kDesktopColor, and the program showing the can on it.
ShownCan ShowCan(const CanSetup& setup = {});

// A stand-in file manager opener, `gio` first on PATH, that writes down what it was asked in the
// file *record, one call a line: the environment the program gets it with (for CanSetup's
// prepare).
std::vector<std::string> RecordingGio(DesktopSession& desk, std::string* record);

// The answers of the can's counts so far, in order (the program writes each with
// KELVARY_TRACE_STARTUP).
std::vector<std::string> Counts(const ChildProcess& program);

// ---- What the can shows ----------------------------------------------------------------------

// The largest difference of the two colours in any one channel.
int ChannelDistance(QRgb a, QRgb b);

// The picture of a style as the can draws it: the bundled PNG in the resource folder given (the
// build's for ExpectedPicture) scaled to the can's side.
QImage PictureFrom(const std::string& share_dir, int style, bool full, int side);
QImage ExpectedPicture(int style, bool full, int side);

// Whether every pixel around (x, y) has the alpha given, and (for opaque ones) nearly the same
// colour: a point whose neighbours agree does not depend on how the scaling rounded.
bool FlatAround(const QImage& picture, int x, int y, int alpha);

// What a screenshot shows at the can compared with the picture: the transparent points must
// show the desktop colour, the opaque ones the picture's colour.
struct Comparison {
    int opaque = 0;
    int opaque_matched = 0;
    int clear = 0;
    int clear_matched = 0;
    std::string first_misses;

    bool Good() const {
        return opaque >= 50 && clear >= 20 && clear_matched == clear &&
               opaque_matched * 10 >= opaque * 9;
    }
};

void PrintTo(const Comparison& c, std::ostream* os);
Comparison Compare(const QImage& shot, const WindowInfo& can, const QImage& picture);

// Screenshots until the can shows the picture, up to kUpTimeout; the last comparison in *last.
bool WaitForPicture(DesktopSession& desk, const WindowInfo& can, const QImage& picture,
                    Comparison* last);

}  // namespace kelvary::testing
