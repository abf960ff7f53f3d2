#pragma once
// The can asks how many items the Trash holds several times while the program answers one event
// (its picture, its badge, the pop-up menu's Empty item, each again after a rebuild), and a count
// may read every trash folder. Nothing the program does between those asks changes the Trash,
// so the first answer stands for the rest of the event. The whole rule is here:
//
// - An answer is remembered from its first asking until the handling of the event ends. Each
//   handling opens a Handling: the loop's dispatch of an event, the start-up's drawing of the can,
//   the end of a background empty, and an event handled while a box is open. Outside any
//   handling every count is fresh.
// - A handling inside another (an event handled while a box of the outer one is open) shares the
//   outer one's memory: what it counted afresh is also the newest answer for the rest of the
//   outer one.
// - The program's own put and empty, and a change another program made, forget the answer.

#include <optional>
#include <string>

namespace kelvary {

class TrashCountMemory {
public:
    // Open while one event is handled.
    class Handling {
    public:
        explicit Handling(TrashCountMemory& memory) : memory_(memory) {
            if (memory_.open_handlings_++ == 0) memory_.answer_.reset();
        }
        ~Handling() {
            if (--memory_.open_handlings_ == 0) memory_.answer_.reset();
        }
        Handling(const Handling&) = delete;
        Handling& operator=(const Handling&) = delete;

    private:
        TrashCountMemory& memory_;
    };

    // The answer remembered for the event being handled, or none.
    const std::optional<std::string>& Recall() const { return answer_; }
    // Remembered only while an event is handled.
    void Keep(const std::string& answer) {
        if (open_handlings_ > 0) answer_ = answer;
    }
    // The Trash changed since the answer was given.
    void Forget() { answer_.reset(); }

private:
    int open_handlings_ = 0;
    std::optional<std::string> answer_;
};

}  // namespace kelvary
