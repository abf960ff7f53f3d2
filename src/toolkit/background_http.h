#pragma once
// One GET at a time on a worker thread, for an event loop that must stay live while a server is
// slow. Both backends hand out its completion the same way.
//
// Built on BackgroundWork: the worker touches nothing of its owner's but the body it hands back.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/background_work.h"
#include "toolkit/http.h"

namespace kelvary {

class BackgroundHttp {
public:
    using Done = std::function<void(std::optional<std::string> body)>;

    // `wake` is called on the worker thread as a GET ends, and never after Cancel or the
    // destructor: it must be safe to call from any thread (it wakes the loop so that the loop
    // asks for the completion).
    explicit BackgroundHttp(std::function<void()> wake);

    // Starts a GET (HttpGet with these limits) on a worker thread. Refused (false, nothing
    // started) while a GET started earlier has not delivered its completion.
    bool Start(const std::string& url, const HttpLimits& limits, Done done);
    // A GET started whose completion has not run yet.
    bool Pending() const { return work_.Pending(); }
    // Runs the completion of a GET that has ended; whether one ran.
    bool Deliver() { return work_.Deliver(); }
    // Waits until the GET under way ends and runs its completion; false when none is pending.
    bool WaitAndDeliver() { return work_.WaitAndDeliver(); }
    // The GET under way stops; its completion never runs. libcurl notices within about a second,
    // and the caller waits that long at most, so leaving the program is not held up by a slow
    // server; a worker that still has not ended (a name lookup that hangs) is left to end alone.
    // The destructor does the same.
    void Cancel() { work_.Stop(); }

private:
    BackgroundWork work_;
};

}  // namespace kelvary
