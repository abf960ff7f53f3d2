#include "toolkit/event_queue.h"

#include <algorithm>
#include <utility>

namespace kelvary {

std::string Event::DropFileText() const {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) text += '\n';
        text += paths[i];
    }
    return text;
}

void EventQueue::PostProgramEvent(Event event) {
    events_.push_back(std::move(event));
}

bool EventQueue::PostGenerated(Event event) {
    // A drop carries files the user handed over: merging it into the drop before it would lose
    // them, so drops are always queued.
    if (event.kind != kind::kDrop && !events_.empty() && events_.back().SameIdentity(event)) {
        return false;
    }
    events_.push_back(std::move(event));
    return true;
}

std::optional<Event> EventQueue::Take() {
    if (events_.empty()) return std::nullopt;
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void EventQueue::DiscardTimerEvents(int window, int timer) {
    std::erase_if(events_, [&](const Event& e) {
        return e.kind == kind::kTimer && e.window == window && e.object == timer;
    });
}

}  // namespace kelvary
