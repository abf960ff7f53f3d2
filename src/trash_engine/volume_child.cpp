#include "trash_engine/volume_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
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

struct VolumeChildren::State {
    std::mutex mutex;
    std::map<std::string, pid_t> out;  // every child not collected yet, by its volume

    // Collects the children that have ended. Called with the mutex held.
    void Collect() {
        for (auto it = out.begin(); it != out.end();) {
            const pid_t done = waitpid(it->second, nullptr, WNOHANG);
            // ECHILD: someone else collected it.
            it = done == it->second || (done < 0 && errno == ECHILD) ? out.erase(it) : ++it;
        }
    }
};

std::shared_ptr<VolumeChildren> NewVolumeChildren() {
    return std::make_shared<VolumeChildren>();
}

VolumeChildren::VolumeChildren(std::chrono::milliseconds quiet_limit)
    : quiet_limit_(quiet_limit), state_(std::make_unique<State>()) {}

// The children still out are left to the kernel; they end with this process.
VolumeChildren::~VolumeChildren() = default;

void VolumeChildren::Report(std::string_view answer) {
    if (answer_fd >= 0) WriteFrame(kReport, answer);
}

std::vector<std::string> VolumeChildren::NotAnswering() {
    const std::lock_guard lock(state_->mutex);
    state_->Collect();
    std::vector<std::string> volumes;
    for (const auto& [volume, pid] : state_->out) volumes.push_back(volume);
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
        const UniqueFd null_fd(open("/dev/null", O_RDWR | O_CLOEXEC));
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (state_->out.count(jobs[i].volume) != 0) continue;
            int fds[2] = {-1, -1};
            if (pipe2(fds, O_CLOEXEC) != 0) continue;
            UniqueFd read_end(fds[0]);
            UniqueFd write_end(fds[1]);
            const pid_t pid = fork();
            if (pid == 0) RunChild(write_end.get(), null_fd.get(), jobs[i].work);
            if (pid < 0) continue;
            state_->out.emplace(jobs[i].volume, pid);
            Running child;
            child.job = i;
            child.pid = pid;
            child.fd = std::move(read_end);
            child.last = std::chrono::steady_clock::now();
            running.push_back(std::move(child));
        }
    }

    // Takes the complete frames off the front of a child's buffer.
    const auto take_frames = [&outcomes](Running& child) {
        Outcome& outcome = outcomes[child.job];
        std::string_view rest = child.buffer;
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
        child.buffer.erase(0, child.buffer.size() - rest.size());
    };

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
            for (Running* child : owners) {
                if (!ending && child->last + quiet_limit_ > now) continue;
                (void)kill(child->pid, SIGKILL);
                child->fd.Reset();
                child->done = true;
                outcomes[child->job].answered = false;
            }
            continue;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first_deadline - now);
        const int ready = poll(watched.data(), watched.size(), static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 0; ready > 0 && i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            Running& child = *owners[i];
            const ssize_t n = read(child.fd.get(), chunk.data(), chunk.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0) {
                child.buffer.append(chunk.data(), static_cast<std::size_t>(n));
                child.last = std::chrono::steady_clock::now();
                take_frames(child);
                continue;
            }
            // The end: the child has closed its side, so it is leaving.
            child.fd.Reset();
            child.done = true;
            Outcome& outcome = outcomes[child.job];
            if (!child.buffer.empty()) outcome.answered = false;
            // A child that answered holds nothing of its volume any more, so its exit is
            // waited for. One that stopped half-way may still be closing a file of a volume
            // that hangs: it is collected later and keeps its volume not answering until then.
            int status = 0;
            pid_t collected = -1;
            do {
                collected = waitpid(child.pid, &status, outcome.answered ? 0 : WNOHANG);
            } while (collected < 0 && errno == EINTR);
            const bool gone = collected == child.pid || (collected < 0 && errno == ECHILD);
            if (collected == child.pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                outcome.answered = false;
            }
            if (!gone) continue;
            const std::lock_guard lock(state_->mutex);
            auto it = state_->out.find(jobs[child.job].volume);
            if (it != state_->out.end() && it->second == child.pid) state_->out.erase(it);
        }
    }
    // Whatever a failed poll left unread is given up too.
    for (Running& child : running) {
        if (child.done) continue;
        (void)kill(child.pid, SIGKILL);
        outcomes[child.job].answered = false;
    }
    return outcomes;
}

}  // namespace kelvary::trash
