#pragma once
// A Qt Toolkit in a private home, with helpers to act on its widgets the way a user would and
// to collect what it queued.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "support/temp_home.h"
#include "toolkit/qt/qt_toolkit.h"

namespace kelvary::testing {

// A status area the test switches on and off; on until told otherwise.
struct StatusAreaSwitch {
    bool present = true;
    std::function<void()> appeared;

    void Set(bool on) {
        present = on;
        if (on && appeared) appeared();
    }
};

class SwitchedStatusArea final : public StatusArea {
public:
    explicit SwitchedStatusArea(StatusAreaSwitch& state) : state_(state) {}
    bool Present() override { return state_.present; }
    void OnAppear(std::function<void()> appeared) override {
        state_.appeared = std::move(appeared);
    }

private:
    StatusAreaSwitch& state_;
};

class QtToolkitTest : public ::testing::Test {
protected:
    QtToolkitTest() : tk(home.paths(), std::make_unique<SwitchedStatusArea>(status_area)) {}

    // Lets Qt deliver what is pending, without waiting, then hands out every queued event as
    // the application's loop would take them.
    std::vector<Event> Drain() {
        QApplication::processEvents();
        std::vector<Event> events;
        while (!tk.queue().empty()) events.push_back(*tk.WaitForEvent());
        return events;
    }

    // Runs fn on the modal box that opens next, from inside its own event loop.
    static void WhenModalOpens(std::function<void(QWidget*)> fn) {
        QTimer::singleShot(10, [fn = std::move(fn)]() mutable {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) {
                WhenModalOpens(std::move(fn));
                return;
            }
            fn(modal);
        });
    }

    TempHome home;
    StatusAreaSwitch status_area;
    QtToolkit tk;
};

// Same kind, window, object and type.
inline bool Same(const Event& a, const Event& b) {
    return a.SameIdentity(b);
}

}  // namespace kelvary::testing
