#pragma once
// The first-in-first-out queue that every backend hands its events out of.
//
// Program events (kinds from 65536 up) are appended and never merged. An event the Toolkit itself
// generates is dropped when an identical one (kind, window, object, type) is already the last
// event in the queue, so a burst of timer ticks or moves while the loop is busy becomes one event.
// File drops are the exception: each carries its own files and is always queued.

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include "toolkit/event.h"

namespace kelvary {

class EventQueue {
public:
    // Appends a program event unconditionally.
    void PostProgramEvent(Event event);
    // Appends an event the Toolkit generated, unless an identical one is last in the queue.
    // Returns whether it was queued.
    bool PostGenerated(Event event);
    // Puts an event before everything queued: what must be handled next, whatever came first.
    void PostFirst(Event event) { events_.push_front(std::move(event)); }

    std::optional<Event> Take();
    bool empty() const { return events_.empty(); }
    std::size_t size() const { return events_.size(); }
    const std::deque<Event>& events() const { return events_; }

    // Discards the queued ticks of one window timer (the timer was removed).
    void DiscardTimerEvents(int window, int timer);
    void clear() { events_.clear(); }

private:
    std::deque<Event> events_;
};

}  // namespace kelvary
