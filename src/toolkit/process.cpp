#include "toolkit/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/posix_io.h"
#include "toolkit/text.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace kelvary {

namespace {

Failure StartFailure(const std::string& program, int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return Failure{"program not found: " + program};
        case EACCES:
        case EPERM:
            return Failure{"program is not executable: " + program};
        default:
            return Failure{"cannot start " + program + ": " + ErrnoText(error)};
    }
}

// argv for exec, built before any fork: the child must not allocate.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int ExitStatus(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

// Waits for pid; the exit status, or -1 when it cannot be known (already reaped elsewhere).
int WaitFor(pid_t pid) {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return ExitStatus(wait_status);
}

// A descriptor at 3 or above, so a dup2 onto 0, 1 or 2 in the child is never a no-op that would
// leave the close-on-exec flag in place.
int AboveStandardDescriptors(int fd) {
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    (void)close(fd);
    return moved;
}

// Candidate files for program, in the order exec should try them: the program itself when it
// names a path, else each PATH entry (an empty entry is the current folder).
std::vector<std::string> ExecCandidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    std::string search;
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        search = path;
    } else {
        const std::size_t size = confstr(_CS_PATH, nullptr, 0);
        search.resize(size);
        if (size > 0) {
            (void)confstr(_CS_PATH, search.data(), size);
            search.resize(size - 1);
        }
    }
    std::vector<std::string> candidates;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = search.find(':', begin);
        std::string folder = search.substr(begin, end == std::string::npos ? end : end - begin);
        if (folder.empty()) folder = ".";
        folder += '/';
        folder += program;
        candidates.push_back(std::move(folder));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return candidates;
}

// WriteErrorAndExit, ResetSignals and ExecDetached run between fork and exec, so they make
// async-signal-safe calls only and never allocate.

[[noreturn]] void WriteErrorAndExit(int error_fd, int error) {
    (void)WriteAll(error_fd, &error, sizeof error);
    _exit(127);
}

void ResetSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) (void)sigaction(sig, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    (void)pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void ExecDetached(char* const* candidates, std::size_t count, char* const* argv,
                               int error_fd) {
    ResetSignals();
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0) WriteErrorAndExit(error_fd, errno);
    if (null_fd != 0) {
        if (dup2(null_fd, 0) < 0) WriteErrorAndExit(error_fd, errno);
        (void)close(null_fd);
    }
    // Like execvp: a file found but not executable is reported only when nothing later works.
    int error = ENOENT;
    bool denied = false;
    for (std::size_t i = 0; i < count; ++i) {
        execve(candidates[i], argv, environ);
        error = errno;
        if (error == EACCES) {
            denied = true;
        } else if (error != ENOENT && error != ENOTDIR) {
            break;
        }
    }
    WriteErrorAndExit(error_fd, denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

// Blocks every signal in this thread while alive, so no handler of ours runs in a forked child
// before the child has reset the handlers.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        (void)pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~SignalsBlocked() { (void)pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_{};
};

// posix_spawn's attributes and file actions, released however the start ends.
class SpawnSetup {
public:
    SpawnSetup() {
        ok_ = posix_spawnattr_init(&attr_) == 0;
        if (ok_ && posix_spawn_file_actions_init(&actions_) != 0) {
            (void)posix_spawnattr_destroy(&attr_);
            ok_ = false;
        }
    }
    ~SpawnSetup() {
        if (!ok_) return;
        (void)posix_spawn_file_actions_destroy(&actions_);
        (void)posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return ok_; }
    posix_spawnattr_t* attr() { return &attr_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    bool ok_ = false;
    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
};

}  // namespace

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::move(other.out_fd_)),
      buffer_(std::move(other.buffer_)),
      output_ended_(other.output_ended_),
      exit_status_(std::exchange(other.exit_status_, std::nullopt)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        (void)Close();
        pid_ = std::exchange(other.pid_, -1);
        out_fd_ = std::move(other.out_fd_);
        buffer_ = std::move(other.buffer_);
        output_ended_ = other.output_ended_;
        exit_status_ = std::exchange(other.exit_status_, std::nullopt);
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    (void)Close();
}

bool ProcessHandle::Running() {
    if (pid_ < 0) return false;
    if (exit_status_) return false;
    if (out_fd_.valid()) {
        // Take in what is already there without blocking, so the end of the output is noticed as
        // soon as it has happened.
        while (!output_ended_ && buffer_.find('\n') == std::string::npos) {
            pollfd p{out_fd_.get(), POLLIN, 0};
            const int ready = poll(&p, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            ReadChunk();
        }
        if (!output_ended_ || !buffer_.empty()) return true;
        exit_status_ = WaitFor(pid_);
        return false;
    }
    int wait_status = 0;
    pid_t r = 0;
    do {
        r = waitpid(pid_, &wait_status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    exit_status_ = r == pid_ ? ExitStatus(wait_status) : -1;
    return false;
}

std::optional<std::string> ProcessHandle::ReadLine() {
    if (!out_fd_.valid()) return std::nullopt;
    while (true) {
        const std::size_t newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = text::FromUtf8Bytes(std::string_view(buffer_).substr(0, newline));
            buffer_.erase(0, newline + 1);
            return line;
        }
        if (output_ended_) {
            if (buffer_.empty()) return std::nullopt;
            std::string line = text::FromUtf8Bytes(buffer_);
            buffer_.clear();
            return line;
        }
        ReadChunk();
    }
}

void ProcessHandle::ReadChunk() {
    char chunk[4096];
    ssize_t n = 0;
    do {
        n = read(out_fd_.get(), chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        output_ended_ = true;
    } else {
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

int ProcessHandle::Close() {
    // Like pclose: the pipe goes first, so a program still writing ends instead of blocking on a
    // full pipe nobody reads.
    out_fd_.Reset();
    buffer_.clear();
    output_ended_ = true;
    if (pid_ >= 0 && !exit_status_) exit_status_ = WaitFor(pid_);
    pid_ = -1;
    return exit_status_.value_or(-1);
}

Result<ProcessHandle> StartProcess(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& folder, bool read_output) {
    if (program.empty()) return Failure{"no program given"};
    std::vector<char*> argv = ArgumentVector(program, args);

    SpawnSetup setup;
    if (!setup.ok()) return Failure{"cannot prepare to start " + program};

    // The child starts with default signal handling and nothing blocked, whatever this process
    // set up for itself.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    int error = posix_spawnattr_setsigdefault(setup.attr(), &all);
    if (error == 0) error = posix_spawnattr_setsigmask(setup.attr(), &none);
    if (error == 0) {
        error =
            posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    if (error == 0) {
        error = posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    }
    if (error == 0 && !folder.empty()) {
        error = posix_spawn_file_actions_addchdir_np(setup.actions(), folder.c_str());
    }
    if (error != 0) return Failure{"cannot prepare to start " + program};

    int out[2] = {-1, -1};
    if (read_output) {
        if (pipe2(out, O_CLOEXEC) != 0) {
            return Failure{"cannot start " + program + ": " + ErrnoText(errno)};
        }
        out[0] = AboveStandardDescriptors(out[0]);
        out[1] = AboveStandardDescriptors(out[1]);
        if (out[0] < 0 || out[1] < 0 ||
            posix_spawn_file_actions_adddup2(setup.actions(), out[1], 1) != 0) {
            if (out[0] >= 0) (void)close(out[0]);
            if (out[1] >= 0) (void)close(out[1]);
            return Failure{"cannot prepare to start " + program};
        }
    }

    pid_t pid = -1;
    // posix_spawnp searches PATH only when the name has no "/", and reports a failed exec (or
    // chdir) as its own result, so a missing or non-executable program is never a started one.
    error =
        posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    if (read_output) (void)close(out[1]);
    if (error != 0) {
        if (read_output) (void)close(out[0]);
        if (!folder.empty() && (error == ENOENT || error == ENOTDIR || error == EACCES) &&
            access(folder.c_str(), X_OK) != 0) {
            return Failure{"cannot start " + program + " in " + folder + ": " + ErrnoText(error)};
        }
        return StartFailure(program, error);
    }

    ProcessHandle handle;
    handle.pid_ = pid;
    handle.out_fd_.Reset(read_output ? out[0] : -1);
    handle.output_ended_ = !read_output;
    return handle;
}

Status StartDetached(const std::string& program, const std::vector<std::string>& args) {
    if (program.empty()) return Failure{"no program given"};
    std::vector<char*> argv = ArgumentVector(program, args);
    std::vector<std::string> candidates = ExecCandidates(program);
    std::vector<char*> candidate_ptrs;
    candidate_ptrs.reserve(candidates.size());
    for (std::string& c : candidates) candidate_ptrs.push_back(c.data());

    int error_pipe[2] = {-1, -1};
    if (pipe2(error_pipe, O_CLOEXEC) != 0) {
        return Failure{"cannot start " + program + ": " + ErrnoText(errno)};
    }

    pid_t intermediate = -1;
    int fork_error = 0;
    {
        SignalsBlocked blocked;
        intermediate = fork();
        fork_error = errno;
        if (intermediate == 0) {
            // A session of its own, and a child that this intermediate leaves at once to init:
            // the program is nobody's zombie here and does not go when this process goes.
            (void)close(error_pipe[0]);
            if (setsid() < 0) WriteErrorAndExit(error_pipe[1], errno);
            // _Fork runs no fork handlers: the only fork that stays async-signal-safe here.
            const pid_t grandchild = _Fork();
            if (grandchild < 0) WriteErrorAndExit(error_pipe[1], errno);
            if (grandchild == 0) {
                ExecDetached(candidate_ptrs.data(), candidate_ptrs.size(), argv.data(),
                             error_pipe[1]);
            }
            _exit(0);
        }
    }
    (void)close(error_pipe[1]);
    if (intermediate < 0) {
        (void)close(error_pipe[0]);
        return Failure{"cannot start " + program + ": " + ErrnoText(fork_error)};
    }
    (void)WaitFor(intermediate);

    // The pipe closes on a successful exec; otherwise it carries the errno of the failure.
    int child_error = 0;
    std::size_t got = 0;
    char* p = reinterpret_cast<char*>(&child_error);
    while (got < sizeof child_error) {
        const ssize_t n = read(error_pipe[0], p + got, sizeof child_error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    (void)close(error_pipe[0]);
    if (got == sizeof child_error) return StartFailure(program, child_error);
    if (got != 0) return Failure{"cannot start " + program};
    return {};
}

}  // namespace kelvary
