/*
 * Runs programs for the tests as child processes, collects their standard output line by line and
 * ends them again. Start forks and execs, with standard error appended to a log file and standard
 * output on a non-blocking pipe. Pump empties that pipe into lines_, and Lines and WaitForLine
 * both go through it, so output is taken in when a caller asks for it. WaitForExit reaps the child
 * and keeps its exit code, which Stop and the destructor rely on. RunTool combines these steps for
 * a program expected to finish by itself.
 */
#include "system/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kelvary::testing {

namespace {

namespace fs = std::filesystem;

// Follows the shell's convention: a normal exit with 3 gives 3, death by SIGTERM (15) gives 143.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Resolved before fork: the child may only call what is safe between fork and exec.
std::optional<std::string> FindProgram(const std::string& program) {
    // A name with a slash is taken as a path; a bare name is looked up in the PATH of the test
    // process, not in the environment meant for the child.
    if (program.find('/') != std::string::npos) {
        if (access(program.c_str(), X_OK) == 0) return program;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry, as in "/a::/b", is skipped rather than read as the current directory.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + program;
        // X_OK also succeeds on a directory that may be searched, hence the second test.
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(
    const std::string& name, const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& environment, const std::string& log_path) {
    const std::optional<std::string> resolved = FindProgram(program);
    if (!resolved) return Failure{program + " is not installed or not executable"};

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return Failure{std::string("pipe: ") + std::strerror(errno)};
    const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log_fd < 0 || null_fd < 0) {
        for (int fd : {out[0], out[1], log_fd, null_fd}) {
            if (fd >= 0) close(fd);
        }
        return Failure{"cannot open " + log_path + " or /dev/null"};
    }

    // Both arrays are filled before the fork because allocating memory is not safe between fork
    // and exec. They only borrow the strings' storage.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(resolved->c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Closed by a successful exec: reading it tells when the program runs (with its own
    // environment in /proc) or why it could not.
    int exec_report[2];
    if (pipe2(exec_report, O_CLOEXEC) != 0) {
        for (int fd : {out[0], out[1], log_fd, null_fd}) close(fd);
        return Failure{std::string("pipe: ") + std::strerror(errno)};
    }

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {out[0], out[1], log_fd, null_fd, exec_report[0], exec_report[1]}) close(fd);
        return Failure{std::string("fork: ") + std::strerror(errno)};
    }
    if (pid == 0) {
        // Dies with the test process, so nothing outlives a crashed or killed test.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come; the
        // changed parent id reveals that case.
        if (getppid() != parent) _exit(127);
        // The copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 survive the exec
        // while the originals do not.
        dup2(null_fd, 0);
        dup2(out[1], 1);
        dup2(log_fd, 2);
        // Placing the report pipe at 3 may overwrite one of the other originals, so it comes after
        // their copies are made. It must keep close-on-exec, since its closing is what signals
        // success.
        if (exec_report[1] != 3) dup3(exec_report[1], 3, O_CLOEXEC);
        close_range(4, ~0U, 0);
        execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        (void)!write(3, &error, sizeof error);
        _exit(127);
    }
    close(out[1]);
    close(log_fd);
    close(null_fd);
    // While the parent held this write end, the read below would never see the end of the pipe and
    // would block after a successful exec.
    close(exec_report[1]);
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = read(exec_report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    close(exec_report[0]);
    // Pump reads until nothing is left, which on a blocking descriptor would hang as soon as a
    // running child fell silent.
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);

    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->name_ = name;
    child->log_path_ = log_path;
    child->pid_ = pid;
    child->out_fd_ = out[0];
    // Bytes in the report pipe are the errno of a failed execve; a successful one leaves zero
    // bytes. The child is reaped here, so the destructor has nothing left to signal.
    if (got > 0) {
        (void)child->WaitForExit(milliseconds{5000});
        return Failure{"cannot run " + *resolved + ": " + std::strerror(exec_error)};
    }
    return child;
}

ChildProcess::~ChildProcess() {
    (void)Stop();
    if (out_fd_ >= 0) close(out_fd_);
}

void ChildProcess::Pump(milliseconds timeout) {
    if (out_fd_ < 0) return;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return;
    char buffer[4096];
    bool ended = false;
    for (;;) {
        const ssize_t n = read(out_fd_, buffer, sizeof buffer);
        if (n > 0) {
            partial_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        ended = n == 0;
        break;
    }
    std::size_t start = 0;
    // Only complete lines move on: "ab\ncd" yields "ab", and "cd" stays in partial_ until its line
    // feed or the end of the output arrives.
    for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines_.push_back(partial_.substr(start, nl - start));
    }
    partial_.erase(0, start);
    if (ended) {
        // A last line without its line feed still counts.
        if (!partial_.empty()) lines_.push_back(std::move(partial_));
        partial_.clear();
        close(out_fd_);
        out_fd_ = -1;
    }
}

const std::vector<std::string>& ChildProcess::Lines() {
    Pump(milliseconds{0});
    return lines_;
}

std::optional<std::string> ChildProcess::WaitForLine(
    const std::function<bool(const std::string&)>& match, milliseconds timeout, std::size_t from,
    std::size_t* index) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Pump(milliseconds{0});
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (match(lines_[i])) {
                if (index != nullptr) *index = i;
                return lines_[i];
            }
        }
        // Lines already tested are not matched again; a start beyond the present end is kept, so
        // lines before it stay ignored.
        from = std::max(from, lines_.size());
        const auto now = Clock::now();
        // Checked after the scan, so lines brought by the final read are still matched before
        // giving up.
        if (now >= deadline || out_fd_ < 0) return std::nullopt;
        Pump(std::min(std::chrono::duration_cast<milliseconds>(deadline - now), milliseconds{100}));
    }
}

std::optional<int> ChildProcess::WaitForExit(milliseconds timeout) {
    // A child can be reaped only once, so later calls answer from the stored code.
    if (exit_code_) return exit_code_;
    if (pid_ < 0) return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exit_code_ = ExitCodeOf(status);
            return exit_code_;
        }
        if (r < 0) {
            exit_code_ = -1;
            return exit_code_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(milliseconds{10});
    }
}

// Asks with SIGTERM first and kills only after the grace period. A child that has already ended is
// not signalled, as its reaped pid may belong to another process; its own exit code is returned.
int ChildProcess::Stop(milliseconds grace) {
    if (pid_ < 0) return -1;
    if (!exit_code_) {
        kill(pid_, SIGTERM);
        if (!WaitForExit(grace)) {
            kill(pid_, SIGKILL);
            (void)WaitForExit(milliseconds{10000});
        }
    }
    return exit_code_.value_or(-1);
}

Status ChildProcess::Signal(int signal_number) {
    if (pid_ < 0 || Exited()) return Failure{name_ + " has already ended"};
    if (kill(pid_, signal_number) != 0)
        return Failure{std::string("kill: ") + std::strerror(errno)};
    return {};
}

bool ChildProcess::Catches(int signal_number) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("SigCgt:")) continue;
        // Signal n is bit n - 1 of this hexadecimal mask: SIGTERM (15) is bit 14, or 0x4000.
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        return ((mask >> (signal_number - 1)) & 1ULL) != 0;
    }
    return false;
}

std::string ChildProcess::Log() const {
    return ReadWholeFile(log_path_);
}

bool ChildProcess::WaitForLog(const std::string& text, milliseconds timeout) const {
    return WaitUntil(timeout, [&] { return Log().find(text) != std::string::npos; });
}

bool WaitUntil(milliseconds timeout, const std::function<bool()>& condition,
               milliseconds interval) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Tested before the deadline, so the condition is tried at least once even with a zero
        // timeout.
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

Result<ToolRun> RunTool(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& environment, const std::string& log_dir,
                        milliseconds timeout) {
    // Joined without a separator, so log_dir must end in a slash.
    const std::string log = log_dir + "tool.log";
    // Each run starts its error log afresh, so what a failure reports is its own.
    std::ofstream(log, std::ios::trunc).close();
    auto child = ChildProcess::Start(program, program, args, environment, log);
    if (!child.ok()) return Failure{child.reason()};
    ChildProcess& c = *child.value();
    const auto deadline = Clock::now() + timeout;
    std::optional<int> code;
    while (!(code = c.WaitForExit(milliseconds{0})) && Clock::now() < deadline) {
        // Draining the pipe while waiting: a long output would otherwise block the tool.
        (void)c.Lines();
        std::this_thread::sleep_for(milliseconds{5});
    }
    ToolRun run;
    // Reads once more, for output written between the last drain and the exit. Each line gets a
    // line feed, even a last one that had none.
    for (const std::string& line : c.Lines()) run.output += line + "\n";
    run.errors = c.Log();
    if (!code) {
        (void)c.Stop(milliseconds{500});
        return Failure{program + " did not finish in time"};
    }
    // A non-zero exit code is still a result; Failure means the tool could not be started or ran
    // out of time.
    run.exit_code = *code;
    return run;
}

}  // namespace kelvary::testing
