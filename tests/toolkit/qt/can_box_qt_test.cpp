// The desktop can on the Qt Toolkit while a modal box is open: the box's nested loop holds the
// program's events back, but the can's own view of the Trash goes on.

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "core/app.h"
#include "core/ids.h"
#include "desktop/desktop_trash.h"
#include "settings/settings.h"
#include "support/private_trash.h"
#include "toolkit/qt/qt_fixture.h"

namespace kelvary::testing {
namespace {

class CanOnQt : public QtToolkitTest {
protected:
    CanOnQt() : app(tk, PrivateTrashEnvironment(home)) {
        ApplyFirstRunDefaults(app.defaults, app.state);
        app.state.ResourceFolder = KELVARY_SHARE_DIR;
        app.state.ShowTrashOnDesk = 1;
        app.state.CountColor = 1;
        RebuildDesktopTrash(app);
    }
    std::string Badge() const {
        return tk.ControlExists(CountBadge) ? tk.ControlText(CountBadge) : std::string();
    }
    App app;
};

TEST_F(CanOnQt, TheCanFollowsTheTrashWhileABoxIsOpen) {
    ASSERT_TRUE(tk.WindowExists(DesktopTrashWindow));
    ASSERT_EQ(app.state.TrashIsFull, 0);
    bool full_during = false;
    std::string badge_during;
    bool box_open_throughout = false;
    WhenModalOpens([&](QWidget* box) {
        // Another program trashes two files while the box waits for its answer.
        for (const char* name : {"letter.txt", "notes.txt"}) {
            ASSERT_TRUE(app.trash.Put(home.Write(name, "x")).ok());
        }
        (void)QTest::qWaitFor([&] { return Badge() == "2"; }, 5000);
        full_during = app.state.TrashIsFull == 1;
        badge_during = Badge();
        box_open_throughout = box->isVisible();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(tk.MessageBox("Error!", "0 items stay.", 0), box_result::kOk);
    EXPECT_TRUE(box_open_throughout);
    EXPECT_TRUE(full_during);
    EXPECT_EQ(badge_during, "2");
}

}  // namespace
}  // namespace kelvary::testing
