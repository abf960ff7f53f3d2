#include "trash_engine/volume_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/ending.h"
#include "base/posix_io.h"
#include "base/unique_fd.h"

namespace kelvary::trash {

namespace {

// What a child writes, each kind a byte of its own; a report and the answer are followed by
// their length (8 bytes, little-endian) and their bytes.
constexpr char kProgress = 'p';
constexpr char kReport = 'r';
constexpr char kAnswer = 'a';
constexpr std::size_t kLengthSize = 8;

constexpr long kProgressEveryNs = 100'000'000;
// How often a wait looks whether the program is ending.
constexpr std::chrono::milliseconds kEndingCheck{100};
// Where a child writes; -1 outside a child.
int answer_fd = -1;
timespec last_progress{};

std::string Frame(char kind, std::string_view bytes) {
    std::string frame(1, kind);
    std::uint64_t length = bytes.size();
    for (std::size_t i = 0; i < kLengthSize; ++i) {
        frame.push_back(static_cast<char>(length & 0xFF));
        length >>= 8;
    }
    frame.append(bytes);
    return frame;
}

void WriteFrame(char kind, std::string_view bytes) {
    // A parent that gave up has closed its end: SIGPIPE ends this child, as it should.
    (void)WriteAll(answer_fd, Frame(kind, bytes));
    (void)clock_gettime(CLOCK_MONOTONIC_COARSE, &last_progress);
}

[[noreturn]] void RunChild(int write_fd, int null_fd, const std::function<std::string()>& work) {
    // Ends with its parent, once the kernel lets it go.
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) (void)signal(sig, SIG_DFL);
    // Nothing of the caller's stays open here: not its standard output (a shell reading it would
    // wait for this child), not its files, not its display connection.
    const int answer = fcntl(write_fd, F_DUPFD, 10);
    if (answer < 0 || null_fd < 0) _exit(127);
    for (const int fd : {0, 1, 2}) (void)dup2(null_fd, fd);
    if (dup2(answer, 3) < 0) _exit(127);
    (void)close_range(4, ~0U, 0);
    answer_fd = 3;
    (void)clock_gettime(CLOCK_MONOTONIC_COARSE, &last_progress);
    const std::string result = work();
    WriteFrame(kAnswer, result);
    _exit(0);
}

std::uint64_t ReadLength(std::string_view bytes) {
    std::uint64_t length = 0;
    for (std::size_t i = kLengthSize; i-- > 0;) {
        length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return length;
}

}  // namespace

void NoteVolumeProgress() {
    if (answer_fd < 0) return;
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long long elapsed = (now.tv_sec - last_progress.tv_sec) * 1'000'000'000LL +
                              (now.tv_nsec - last_progress.tv_nsec);
    if (elapsed < kProgressEveryNs) return;
    (void)WriteAll(answer_fd, std::string_view(&kProgress, 1));
    last_progress = now;
}

bool InVolumeChild() {
    return answer_fd >= 0;
}

void RecordWriter::Add(std::uint64_t number) {
    for (std::size_t i = 0; i < kLengthSize; ++i) {
        bytes_.push_back(static_cast<char>(number & 0xFF));
        number >>= 8;
    }
}

void RecordWriter::Add(std::string_view text) {
    Add(static_cast<std::uint64_t>(text.size()));
    bytes_.append(text);
}

bool RecordReader::Next(std::uint64_t& number) {
    number = 0;
    if (rest_.size() < kLengthSize) return false;
    number = ReadLength(rest_);
    rest_.remove_prefix(kLengthSize);
    return true;
}

bool RecordReader::Next(std::string& text) {
    text.clear();
    std::uint64_t length = 0;
    if (!Next(length) || length > rest_.size()) return false;
    text.assign(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return true;
}

// A child started and not collected yet.
struct Child {
    pid_t pid = -1;
    bool given_up = false;  // killed for want of progress: its volume is not answering
};

// What the background asks of a volume: one kind of job on it.
struct Asked {
    std::optional<std::string> latest;  // the last answer
    bool running = false;               // a child of this kind is out
    bool stuck = false;                 // and has gone the quiet limit without progress
    std::optional<std::string> Shown() const { return stuck ? std::nullopt : latest; }
};

struct VolumeChildren::State {
    std::mutex mutex;
    std::multimap<std::string, Child> out;                       // by volume
    std::map<std::pair<std::string, std::string>, Asked> asked;  // by volume and kind
    UniqueFd change_fd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    bool NotAnswering(const std::string& volume) const {
        const auto [first, last] = out.equal_range(volume);
        return std::any_of(first, last, [](const auto& entry) { return entry.second.given_up; });
    }

    // Collects the children given up that have ended. Called with the mutex held; the others
    // are collected by whoever waits for them.
    void Collect() {
        for (auto it = out.begin(); it != out.end();) {
            if (!it->second.given_up) {
                ++it;
                continue;
            }
            const pid_t done = waitpid(it->second.pid, nullptr, WNOHANG);
            // ECHILD: someone else collected it.
            it = done == it->second.pid || (done < 0 && errno == ECHILD) ? out.erase(it) : ++it;
        }
    }

    void Forget(const std::string& volume, pid_t pid) {
        const auto [first, last] = out.equal_range(volume);
        for (auto it = first; it != last; ++it) {
            if (it->second.pid == pid) {
                out.erase(it);
                return;
            }
        }
    }

    void GiveUp(const std::string& volume, pid_t pid) {
        (void)kill(pid, SIGKILL);
        const auto [first, last] = out.equal_range(volume);
        for (auto it = first; it != last; ++it) {
            if (it->second.pid == pid) it->second.given_up = true;
        }
    }

    void SignalChange() const {
        const std::uint64_t one = 1;
        (void)!write(change_fd.get(), &one, sizeof one);
    }

    // Starts a child for `work`; its pid and the read end of its pipe, or -1.
    std::pair<pid_t, UniqueFd> Start(const std::string& volume,
                                     const std::function<std::string()>& work) {
        int fds[2] = {-1, -1};
        if (pipe2(fds, O_CLOEXEC) != 0) return {-1, UniqueFd()};
        UniqueFd read_end(fds[0]);
        UniqueFd write_end(fds[1]);
        const UniqueFd null_fd(open("/dev/null", O_RDWR | O_CLOEXEC));
        const pid_t pid = fork();
        if (pid == 0) RunChild(write_end.get(), null_fd.get(), work);
        if (pid < 0) return {-1, UniqueFd()};
        out.emplace(volume, Child{pid, false});
        return {pid, std::move(read_end)};
    }
};

namespace {

// Takes the complete frames off the front of `buffer` into `outcome`.
void TakeFrames(std::string& buffer, VolumeChildren::Outcome& outcome) {
    std::string_view rest = buffer;
    while (!rest.empty()) {
        if (rest.front() == kProgress) {
            rest.remove_prefix(1);
            continue;
        }
        if (rest.size() < 1 + kLengthSize) break;
        const std::uint64_t length = ReadLength(rest.substr(1));
        if (rest.size() - 1 - kLengthSize < length) break;
        std::string bytes(rest.substr(1 + kLengthSize, length));
        if (rest.front() == kReport) {
            outcome.reports.push_back(std::move(bytes));
        } else {
            outcome.answer = std::move(bytes);
            outcome.answered = true;
        }
        rest.remove_prefix(1 + kLengthSize + length);
    }
    buffer.erase(0, buffer.size() - rest.size());
}

// After the end of a child's output: waits for the child and says whether its answer stands. A
// child that answered holds nothing of its volume any more, so its exit is waited for; one that
// stopped half-way may still be closing a file of a volume that hangs, and is only looked at.
// True when it was collected.
bool CollectAfterEnd(pid_t pid, bool wait, VolumeChildren::Outcome& outcome) {
    int status = 0;
    pid_t collected = -1;
    do {
        collected = waitpid(pid, &status, wait ? 0 : WNOHANG);
    } while (collected < 0 && errno == EINTR);
    if (collected == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        outcome.answered = false;
    }
    return collected == pid || (collected < 0 && errno == ECHILD);
}

}  // namespace

std::shared_ptr<VolumeChildren> NewVolumeChildren() {
    return std::make_shared<VolumeChildren>();
}

VolumeChildren::VolumeChildren(std::chrono::milliseconds quiet_limit)
    : quiet_limit_(quiet_limit), state_(std::make_shared<State>()) {}

// The children still out are left to the kernel; they end with this process. A background
// waiter keeps the state it shares alive for as long as it waits.
VolumeChildren::~VolumeChildren() = default;

void VolumeChildren::Report(std::string_view answer) {
    if (answer_fd >= 0) WriteFrame(kReport, answer);
}

int VolumeChildren::ChangeFd() const {
    return state_->change_fd.get();
}

std::vector<std::string> VolumeChildren::NotAnswering() {
    const std::lock_guard lock(state_->mutex);
    state_->Collect();
    std::vector<std::string> volumes;
    for (const auto& [volume, child] : state_->out) {
        if (child.given_up) volumes.push_back(volume);
    }
    // A child given up may be collected here before its waiter has seen it end: until then its
    // volume still takes no new background question.
    for (const auto& [key, asked] : state_->asked) {
        if (asked.stuck) volumes.push_back(key.first);
    }
    std::sort(volumes.begin(), volumes.end());
    volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
    return volumes;
}

std::vector<VolumeChildren::Outcome> VolumeChildren::Run(std::vector<Job> jobs) {
    std::vector<Outcome> outcomes(jobs.size());
    if (InVolumeChild()) {
        // A child looks at its own volume itself.
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            outcomes[i].answer = jobs[i].work();
            outcomes[i].answered = true;
        }
        return outcomes;
    }

    struct Running {
        std::size_t job = 0;
        pid_t pid = -1;
        UniqueFd fd;
        std::string buffer;
        std::chrono::steady_clock::time_point last;
        bool done = false;
    };
    std::vector<Running> running;
    {
        const std::lock_guard lock(state_->mutex);
        state_->Collect();
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (state_->NotAnswering(jobs[i].volume)) continue;
            auto [pid, fd] = state_->Start(jobs[i].volume, jobs[i].work);
            if (pid < 0) continue;
            Running child;
            child.job = i;
            child.pid = pid;
            child.fd = std::move(fd);
            child.last = std::chrono::steady_clock::now();
            running.push_back(std::move(child));
        }
    }

    std::vector<char> chunk(std::size_t{64} * 1024);
    for (;;) {
        std::vector<pollfd> watched;
        std::vector<Running*> owners;
        auto first_deadline = std::chrono::steady_clock::time_point::max();
        for (Running& child : running) {
            if (child.done) continue;
            watched.push_back({child.fd.get(), POLLIN, 0});
            owners.push_back(&child);
            first_deadline = std::min(first_deadline, child.last + quiet_limit_);
        }
        if (watched.empty()) break;
        const auto now = std::chrono::steady_clock::now();
        const bool ending = EndingRequested();
        if (ending || now >= first_deadline) {
            // The quiet ones, or every one when the program is ending, are given up.
            const std::lock_guard lock(state_->mutex);
            for (Running* child : owners) {
                if (!ending && child->last + quiet_limit_ > now) continue;
                state_->GiveUp(jobs[child->job].volume, child->pid);
                child->fd.Reset();
                child->done = true;
                outcomes[child->job].answered = false;
            }
            continue;
        }
        // In slices: SIGTERM may reach another thread of the program and interrupt nothing here.
        const auto wait = std::min(
            std::chrono::ceil<std::chrono::milliseconds>(first_deadline - now), kEndingCheck);
        const int ready = poll(watched.data(), watched.size(), static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            Running& child = *owners[i];
            const ssize_t n = read(child.fd.get(), chunk.data(), chunk.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            Outcome& outcome = outcomes[child.job];
            if (n > 0) {
                child.buffer.append(chunk.data(), static_cast<std::size_t>(n));
                child.last = std::chrono::steady_clock::now();
                TakeFrames(child.buffer, outcome);
                continue;
            }
            // The end: the child has closed its side, so it is leaving.
            child.fd.Reset();
            child.done = true;
            if (!child.buffer.empty()) outcome.answered = false;
            const bool collected = CollectAfterEnd(child.pid, outcome.answered, outcome);
            const std::lock_guard lock(state_->mutex);
            if (collected) {
                state_->Forget(jobs[child.job].volume, child.pid);
            } else {
                state_->GiveUp(jobs[child.job].volume, child.pid);
            }
        }
    }
    // Whatever a failed poll left unread is given up too.
    const std::lock_guard lock(state_->mutex);
    for (Running& child : running) {
        if (child.done) continue;
        state_->GiveUp(jobs[child.job].volume, child.pid);
        outcomes[child.job].answered = false;
    }
    return outcomes;
}

std::optional<std::string> VolumeChildren::Background(const Job& job, const std::string& kind) {
    if (InVolumeChild()) return job.work();
    const std::lock_guard lock(state_->mutex);
    state_->Collect();
    const auto key = std::make_pair(job.volume, kind);
    Asked& asked = state_->asked[key];
    if (asked.running || state_->NotAnswering(job.volume)) return asked.Shown();
    // Not a structured binding: a lambda below captures these.
    std::pair<pid_t, UniqueFd> started = state_->Start(job.volume, job.work);
    const pid_t pid = started.first;
    UniqueFd fd = std::move(started.second);
    if (pid < 0) return asked.Shown();
    asked.running = true;
    // The waiter shares only the state; it may outlive this object, never the state.
    auto wait = [state = state_, key, pid, fd = std::move(fd), limit = quiet_limit_]() {
        Outcome outcome;
        std::string buffer;
        std::vector<char> chunk(std::size_t{64} * 1024);
        for (;;) {
            pollfd watched{fd.get(), POLLIN, 0};
            const int ready = poll(&watched, 1, static_cast<int>(limit.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                // No progress for the quiet limit: the volume is not answering.
                const std::lock_guard guard(state->mutex);
                Asked& now = state->asked[key];
                const std::optional<std::string> shown = now.Shown();
                now.stuck = true;
                state->GiveUp(key.first, pid);
                if (shown != now.Shown()) state->SignalChange();
                continue;
            }
            const ssize_t n = ready < 0 ? -1 : read(fd.get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                buffer.append(chunk.data(), static_cast<std::size_t>(n));
                TakeFrames(buffer, outcome);
                continue;
            }
            break;
        }
        if (!buffer.empty()) outcome.answered = false;
        const bool collected = CollectAfterEnd(pid, outcome.answered, outcome);
        const std::lock_guard guard(state->mutex);
        if (collected) state->Forget(key.first, pid);
        Asked& now = state->asked[key];
        const std::optional<std::string> shown = now.Shown();
        const bool was_stuck = now.stuck;
        now.running = false;
        now.stuck = false;
        if (outcome.answered) {
            now.latest = std::move(outcome.answer);
        } else {
            now.latest.reset();
        }
        // A child given up has ended: its volume's server let it go, and may answer the next
        // question. Nothing else would ask it, since nothing watches a far volume.
        if (shown != now.Shown() || was_stuck) state->SignalChange();
    };
    try {
        std::thread(std::move(wait)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: this child is not waited for, and its volume not looked at again.
        state_->GiveUp(job.volume, pid);
        asked.running = false;
    }
    return asked.Shown();
}

}  // namespace kelvary::trash
