#pragma once
// Work on volumes that may never answer. A FUSE daemon that hangs or a network server that is
// gone keeps every system call below its mount point waiting, often for ever and beyond the
// reach of any signal: a thread stuck there keeps its whole process (and the descriptors it
// shares, standard output included) from ending. So whatever touches such a volume — the first
// look, a listing, a read, a removal, a move — runs in a child process of its own that holds no
// descriptor of the caller's but the pipe it answers through. The caller waits only while the
// child shows progress, and then goes on without it.
//
// A child given up keeps its volume "not answering": no new child is started for it until the old
// one has ended, so a hung volume ties up one process, not one more per count. Such a child is
// killed at once; the kernel ends it as soon as its volume answers or its connection is aborted,
// and it is collected at the next call after that.
//
// A program whose loop must never wait asks in the background instead (Background): it gets the
// last answer at once, the new one comes later, and a descriptor tells it when an answer changed.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvary::trash {

// In a child: a sign that its work is moving (cheap, and at most a few writes a second); outside
// one it does nothing. A step that may wait on the volume comes between two such signs.
void NoteVolumeProgress();
// Whether this process is such a child: it looks at its own volume directly.
bool InVolumeChild();

// A small binary record: numbers and byte strings, in the order they were added.
class RecordWriter {
public:
    void Add(std::uint64_t number);
    void Add(std::string_view text);
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

class RecordReader {
public:
    explicit RecordReader(std::string_view bytes) : rest_(bytes) {}
    // False once the record is used up or does not hold what is asked (the value is then 0 or
    // empty): a record is read only as it was written.
    bool Next(std::uint64_t& number);
    bool Next(std::string& text);
    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

class VolumeChildren {
public:
    // How long a child may go without a sign of progress before its volume counts as not
    // answering.
    static constexpr std::chrono::milliseconds kQuietLimit{2500};

    explicit VolumeChildren(std::chrono::milliseconds quiet_limit = kQuietLimit);
    VolumeChildren(const VolumeChildren&) = delete;
    VolumeChildren& operator=(const VolumeChildren&) = delete;
    ~VolumeChildren();

    // One piece of work on one volume. `work` runs in the child and returns its answer; it may
    // also hand out answers as it goes (see Report), which the caller receives even when the
    // child stops answering later.
    struct Job {
        std::string volume;  // a name for the volume, the same for every job on it
        std::function<std::string()> work;
    };
    struct Outcome {
        bool answered = false;             // the child ended after returning its answer
        std::vector<std::string> reports;  // what it handed out before, in order
        std::string answer;
    };

    // Runs every job in a child of its own, all at the same time, and waits for them. A job whose
    // volume's earlier child is still out, or whose child could not be started, is not run: it
    // is not answered, as is one whose child went the quiet limit without progress.
    std::vector<Outcome> Run(std::vector<Job> jobs);

    // In a child: hands out one answer now.
    static void Report(std::string_view answer);

    // Starts `job` in the background, unless its volume has a child given up, and returns at
    // once with the answer of the last such job of the same `kind` on that volume: nothing
    // before the first has answered, nor while the volume is not answering. When what this
    // returns for a volume and kind would change (an answer differs from the last one, the
    // volume stops or starts answering, a child given up ends so that the volume may answer
    // again), ChangeFd becomes readable.
    std::optional<std::string> Background(const Job& job, const std::string& kind);
    // An eventfd, readable after a change of a background answer; whoever waits on it reads it
    // to clear it. Stays the same for the life of this object.
    int ChangeFd() const;

    // The volumes with a child given up that has not ended yet, or whose background answer is
    // not yet told to have ended with it, sorted.
    std::vector<std::string> NotAnswering();

private:
    struct State;
    std::chrono::milliseconds quiet_limit_;
    std::shared_ptr<State> state_;
};

std::shared_ptr<VolumeChildren> NewVolumeChildren();

}  // namespace kelvary::trash
