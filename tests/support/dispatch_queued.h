#pragma once
// The loop's part of a headless test: every queued event handed to the dispatch, and what those
// queue in turn. Header only, for the test programs that link the application.

#include <gtest/gtest.h>

#include "app/loop.h"
#include "core/app.h"
#include "toolkit/headless/headless_toolkit.h"

namespace kelvary::testing {

inline void DispatchQueuedEvents(HeadlessToolkit& tk, App& app) {
    // The end of an empty started meanwhile comes once the queue is dry, as in the loop.
    do {
        while (!tk.queue().empty()) {
            const auto event = tk.WaitForEvent();
            ASSERT_TRUE(event.has_value());
            (void)DispatchEvent(app, *event);
        }
    } while (tk.FinishBackgroundWork());
}

}  // namespace kelvary::testing
