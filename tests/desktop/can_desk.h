#pragma once
// The desktop can on the headless desktop: a private home with a real home trash, a resource
// folder of small one-colour pictures (so a test can tell from one pixel which picture the can
// shows) and one 1920 × 1080 screen with the mouse on it.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <string>

#include "app/loop.h"
#include "core/app.h"
#include "core/ids.h"
#include "desktop/icon_catalogue.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "support/dispatch_queued.h"
#include "support/private_trash.h"
#include "support/temp_home.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary::testing {

// The colour of the picture of a style's empty or full can in the test's resource folder.
inline QRgb PictureColor(int style, bool full) {
    return qRgba(20 * style + 10, full ? 200 : 60, 90, 255);
}

// Writes a picture of one colour; PNG keeps its straight alpha.
inline void WritePicture(const std::string& path, int width, int height, QRgb color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
}

struct CanDesk {
    CanDesk() : tk(home.paths()), app(tk, PrivateTrashEnvironment(home)) {
        tk.SetFailureHandler([](const std::string& message) { ADD_FAILURE() << message; });
        tk.SetScreens({{0, 0, 1920, 1080}});
        tk.SetMousePosition({100, 100});
        tk.SetProgramMoveHook([this](int n, int, int, int, int) {
            if (n == DesktopTrashWindow) ++can_moves;
        });
        app.state.ResourceFolder = home.path() + "share/kelvary/";
        (void)home.Write("share/kelvary/.keep", "");
        for (int style = 0; style < kCustomStyle; ++style) {
            for (bool full : {false, true}) {
                const CanStyle& entry = kCanStyles[static_cast<std::size_t>(style)];
                const std::string_view file =
                    style == kSystemStyle
                        ? (full ? kBundledSystemFullFile : kBundledSystemEmptyFile)
                        : (full ? entry.full_file : entry.empty_file);
                WritePicture(app.state.ResourceFolder + std::string(file), 32, 32,
                             PictureColor(style, full));
            }
        }
        AppState& s = app.state;
        s.ShowTrashOnDesk = 1;
        s.DeskTrashIconStyle = 1;
        s.DeskTrashIconSize = 0;
        s.CountColor = 1;
        s.RightMenu = 1;
        s.StickyTrashWin = 1;
        SetStoredPlace(640, 640);
    }

    void SetStoredPlace(int x, int y) {
        StoreShort(app.defaults, key::WindowX, static_cast<std::int16_t>(x));
        StoreShort(app.defaults, key::WindowY, static_cast<std::int16_t>(y));
        EXPECT_TRUE(SynchronizeSettings(app.defaults).ok());
    }

    // Puts n new files into the Trash.
    void Trash(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string path = home.Write("f" + std::to_string(serial++), "x");
            ASSERT_TRUE(app.trash.Put(path).ok());
        }
    }

    // Hands every queued event to the loop's dispatch, as the loop would.
    void DispatchQueued() { DispatchQueuedEvents(tk, app); }

    // The colour in the middle of the can's composed picture.
    QRgb CanColor() const {
        const auto* window = tk.FindWindow(DesktopTrashWindow);
        if (window == nullptr || window->can_image == kNone) return 0;
        const QImage* image = tk.FindImage(window->can_image);
        if (image == nullptr) return 0;
        return image->pixel(image->width() / 2, image->height() / 2);
    }

    std::int64_t Stored(std::string_view key) { return app.defaults.IntegerForKey(key); }

    // How many events of a kind the toolkit has handed out so far.
    int CountEvents(int kind) const {
        const auto& events = tk.handed_out_events();
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [kind](const Event& e) { return e.kind == kind; }));
    }

    TempHome home;
    HeadlessToolkit tk;
    App app;
    int serial = 0;
    int can_moves = 0;
};

}  // namespace kelvary::testing
