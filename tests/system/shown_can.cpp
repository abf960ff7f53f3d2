/*
 * Stages a desktop can for a test and judges what the screen shows of it. ShowCan runs the
 * sequence: desktop, root colour, preferences, the test's own preparation, program, then the wait
 * for the can's window. The order counts, since the preferences and the extra environment must be
 * in place before the program starts. The picture half samples a screenshot against the scaled PNG
 * at points where rounding cannot matter. Setup steps that fail add a test failure and return
 * empty, so callers check the result before going on.
 */
#include "system/shown_can.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/app.h"
#include "desktop/icon_catalogue.h"
#include "settings/plist_probe.h"

namespace kelvary::testing {

std::string PreferencesPath(const DesktopSession& desk) {
    return desk.home().path() + kPreferencesFile;
}

// The can shown at (kStoredX, kStoredY) in style 1, with more keys when given (", 'Key': value").
void PresetCan(const DesktopSession& desk, const std::string& more) {
    (void)desk.home().Write(kPreferencesFile, "");
    // The extra keys go in just before the closing brace, hence their leading comma. A key
    // repeated there overrides the one above, as the last duplicate wins in a Python dictionary.
    WriteWithPlistlib(PreferencesPath(desk),
                      "{'NoWelcome': 1, 'ShowTrashOnDesk': 1, 'DeskTrashIconSize': 0, "
                      "'DeskTrashIconStyle': " +
                          std::to_string(kStyle) + ", 'WindowX': " + std::to_string(kStoredX) +
                          ", 'WindowY': " + std::to_string(kStoredY) + more + "}",
                      /*binary=*/true);
}

// Reads the file afresh on each call, so a test can poll it while the program runs. An unreadable
// file and a missing key both give nullopt.
std::optional<std::string> Stored(const DesktopSession& desk, const std::string& key) {
    const auto plist = LoadWithPlistlib(PreferencesPath(desk));
    if (!plist) return std::nullopt;
    const auto it = plist->values.find(key);
    if (it == plist->values.end()) return std::nullopt;
    return it->second.text;
}

std::unique_ptr<DesktopSession> StartDesktop(const DesktopOptions& options) {
    auto session = DesktopSession::Start(options);
    if (!session.ok()) {
        ADD_FAILURE() << session.reason();
        return nullptr;
    }
    return std::move(session.value());
}

ChildProcess* StartKelvary(DesktopSession& desk, const std::vector<std::string>& extra,
                           const std::string& path) {
    // The trace setting makes the program write the lines that the wait below and Counts look for.
    std::vector<std::string> env = {"KELVARY_TRACE_STARTUP=1"};
    env.insert(env.end(), extra.begin(), extra.end());
    auto program = desk.Launch("kelvary", path.empty() ? KELVARY_PROGRAM : path, {}, env);
    if (!program.ok()) {
        ADD_FAILURE() << program.reason();
        return nullptr;
    }
    if (!program.value()->WaitForLog(kLoopRunning, kUpTimeout)) {
        ADD_FAILURE() << "the event loop never ran:\n" << program.value()->Log();
        return nullptr;
    }
    return program.value();
}

// The can: the program's mapped window of the can's size.
std::optional<WindowInfo> FindCan(DesktopSession& desk, const ChildProcess& program, int side) {
    for (WindowId w :
         desk.SearchWindows({"--onlyvisible", "--pid", std::to_string(program.pid())})) {
        // A process can have other visible windows, so the square size is what picks out the can.
        // A window that gives no info is passed over.
        const auto info = desk.Info(w);
        if (info && info->viewable && info->width == side && info->height == side) return info;
    }
    return std::nullopt;
}

std::optional<WindowInfo> WaitForCan(DesktopSession& desk, const ChildProcess& program) {
    // Each try overwrites this, so after a timeout it is empty and the result of WaitUntil adds
    // nothing.
    std::optional<WindowInfo> can;
    (void)WaitUntil(kUpTimeout, [&] { return (can = FindCan(desk, program)).has_value(); });
    return can;
}

// A private desktop in kDesktopColor, and the program showing the can on it.
ShownCan ShowCan(const CanSetup& setup) {
    ShownCan shown;
    shown.desk = StartDesktop(setup.desktop);
    if (!shown.desk) return shown;
    if (Status painted = shown.desk->SetRootColor(kDesktopColor); !painted.ok()) {
        ADD_FAILURE() << painted.reason();
        return shown;
    }
    PresetCan(*shown.desk, setup.preferences);
    // Runs after the preferences are written, so a test's preparation can still change them.
    const std::vector<std::string> env =
        setup.prepare ? setup.prepare(*shown.desk) : std::vector<std::string>{};
    shown.program = StartKelvary(*shown.desk, env, setup.program);
    if (!shown.program) return shown;
    shown.can = WaitForCan(*shown.desk, *shown.program);
    if (!shown.can) ADD_FAILURE() << "no can of " << kSide << " px on the desktop";
    return shown;
}

std::vector<std::string> RecordingGio(DesktopSession& desk, std::string* record) {
    const std::string bin = desk.home().path() + "test-bin/";
    *record = desk.home().path() + "gio-calls";
    std::filesystem::create_directories(bin);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable. Appending keeps earlier calls in the record.
    std::ofstream(bin + "gio") << "#!/bin/sh\necho \"$@\" >> '" << *record << "'\n";
    std::filesystem::permissions(bin + "gio", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    return {"PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
}

// The answers of the can's counts so far, in order (the program writes each with
// KELVARY_TRACE_STARTUP).
std::vector<std::string> Counts(const ChildProcess& program) {
    std::vector<std::string> counts;
    std::istringstream log(program.Log());
    const std::string prefix = "kelvary: can counts \"";
    for (std::string line; std::getline(log, line);) {
        // The prefix ends with the opening quote and the last character is cut as the closing one:
        // a line ending in "12" in quotes has 24 characters, the prefix 21, which leaves 2. The
        // size check keeps that subtraction from wrapping below zero.
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size()) {
            counts.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
        }
    }
    return counts;
}

// ---- What the can shows ----------------------------------------------------------------------

int ChannelDistance(QRgb a, QRgb b) {
    // Alpha is ignored. Differences of 4, 0 and 20 give 20, not their sum.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// The style indexes the table directly, so it must be a valid entry. A PNG that does not load adds
// a failure and leaves a null image, on which Compare samples no points and Good() is false.
QImage PictureFrom(const std::string& share_dir, int style, bool full, int side) {
    const CanStyle& entry = kCanStyles[static_cast<std::size_t>(style)];
    const std::string path = share_dir + std::string(full ? entry.full_file : entry.empty_file);
    QImage png;
    EXPECT_TRUE(png.load(QString::fromStdString(path))) << path;
    return png.convertToFormat(QImage::Format_ARGB32)
        .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage ExpectedPicture(int style, bool full, int side) {
    return PictureFrom(KELVARY_SHARE_DIR, style, full, side);
}

bool FlatAround(const QImage& picture, int x, int y, int alpha) {
    // Points on the border lack a full set of neighbours and count as not flat.
    if (x < 1 || y < 1 || x + 1 >= picture.width() || y + 1 >= picture.height()) return false;
    const QRgb centre = picture.pixel(x, y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QRgb p = picture.pixel(x + dx, y + dy);
            if (qAlpha(p) != alpha) return false;
            if (alpha == 255 && ChannelDistance(p, centre) > 16) return false;
        }
    }
    return true;
}

// GoogleTest finds this by its name and namespace and uses it to print a Comparison in failure
// messages.
void PrintTo(const Comparison& c, std::ostream* os) {
    *os << "opaque " << c.opaque_matched << "/" << c.opaque << ", transparent " << c.clear_matched
        << "/" << c.clear << "; misses: " << c.first_misses;
}

Comparison Compare(const QImage& shot, const WindowInfo& can, const QImage& picture) {
    Comparison c;
    const QRgb desktop = 0xFF000000u | kDesktopColor;
    auto miss = [&](int x, int y, QRgb seen, QRgb wanted) {
        // Checked before adding, so the text stops growing soon after 400 characters while the
        // counts go on.
        if (c.first_misses.size() > 400) return;
        std::ostringstream text;
        text << "(" << x << "," << y << ") shows " << std::hex << (seen & 0xFFFFFF) << " not "
             << (wanted & 0xFFFFFF) << std::dec << "; ";
        c.first_misses += text.str();
    };
    // Starting at 1 in steps of 3 gives each sample its own 3 by 3 block: a 96 px picture has 32
    // by 32 samples. Points on edges or with partial alpha are neither clear nor opaque and are
    // left out of both counts.
    for (int y = 1; y < picture.height() - 1; y += 3) {
        for (int x = 1; x < picture.width() - 1; x += 3) {
            const QRgb wanted = picture.pixel(x, y);
            // The picture's points are relative to the window, the screenshot's to the whole
            // screen.
            const QRgb seen = shot.pixel(can.x + x, can.y + y);
            if (FlatAround(picture, x, y, 0)) {
                ++c.clear;
                if (ChannelDistance(seen, desktop) <= 8) {
                    ++c.clear_matched;
                } else {
                    miss(x, y, seen, desktop);
                }
            } else if (FlatAround(picture, x, y, 255)) {
                ++c.opaque;
                if (ChannelDistance(seen, wanted) <= 40) {
                    ++c.opaque_matched;
                } else {
                    miss(x, y, seen, wanted);
                }
            }
        }
    }
    return c;
}

bool WaitForPicture(DesktopSession& desk, const WindowInfo& can, const QImage& picture,
                    Comparison* last) {
    return WaitUntil(
        kUpTimeout,
        [&] {
            auto shot = desk.Screenshot();
            // A failed screenshot counts as one more unsuccessful try and leaves the previous
            // comparison in place for the caller to print.
            if (!shot.ok()) return false;
            *last = Compare(shot.value(), can, picture);
            // With 300 opaque points, 270 must match, but a single wrong clear point is enough to
            // keep waiting.
            return last->Good();
        },
        milliseconds{500});
}

}  // namespace kelvary::testing
