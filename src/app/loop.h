#pragma once
// The one event loop and its dispatch.
//
// The loop takes one event at a time from the Toolkit, chooses the handler by the event's kind and
// then by its window, menu item, control or timer number, runs it to completion together with the
// follow-up steps of that row, and waits again. Handlers never run nested: a modal box inside a
// handler only queues what arrives meanwhile, and the loop hands it out afterwards in order.

#include "core/app.h"
#include "toolkit/event.h"

namespace kelvary {

enum class Dispatch {
    kDropped,  // no row matched, or the row's handler had nothing to do
    kHandled,
    kQuit,  // a quit path: the loop ends and the program shuts down
};

Dispatch DispatchEvent(App& app, const Event& event);

// Waits for and dispatches events until a quit path is taken.
void RunEventLoop(App& app);

}  // namespace kelvary
