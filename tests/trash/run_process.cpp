/*
 * Forks a child whose three standard streams are pipes and lets the parent feed and drain them in
 * one poll loop. The argument and environment arrays are built before the fork; the child then
 * applies the optional hook, the folder and the exec in that order, and ends with 125, 126 or 127
 * depending on which of them failed. The parent leaves the loop once both outputs are closed, then
 * reaps the child and turns its wait status into an exit code.
 */
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <utility>

extern char** environ;

namespace kelvary::trash::testing {

ExecArguments::ExecArguments(std::vector<std::string> argv,
                             const std::vector<std::string>& environment)
    : args_(std::move(argv)) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        merged[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : environment) merged[entry.substr(0, entry.find('='))] = entry;
    for (auto& [name, entry] : merged) env_.push_back(std::move(entry));
    // Pointers are taken only once args_ and env_ are complete: a later push_back could move short
    // strings, whose characters live inside the string object, and leave these arrays dangling.
    for (std::string& arg : args_) arg_ptrs_.push_back(arg.data());
    arg_ptrs_.push_back(nullptr);
    for (std::string& entry : env_) env_ptrs_.push_back(entry.data());
    env_ptrs_.push_back(nullptr);
}

ProcessRun RunProcess(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const std::string& input,
                      const std::string& folder, const std::function<std::string()>& in_child) {
    const ExecArguments exec(argv, environment);

    int in[2];
    int out[2];
    int err[2];
    // The copies made by dup2 lose close-on-exec, so the program keeps only descriptors 0, 1 and 2
    // of these pipes. If it also inherited in[1], it would never see the end of its own input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        (void)dup2(in[0], 0);
        (void)dup2(out[1], 1);
        (void)dup2(err[1], 2);
        if (in_child) {
            const std::string failed = in_child();
            if (!failed.empty()) {
                (void)write(2, failed.data(), failed.size());
                _exit(125);
            }
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        execvpe(exec.argv()[0], exec.argv(), exec.envp());
        _exit(127);
    }
    (void)close(in[0]);
    (void)close(out[1]);
    (void)close(err[1]);

    ProcessRun run;
    // Input and output together, so that neither side waits on a full pipe.
    std::size_t written = 0;
    if (input.empty()) {
        (void)close(in[1]);
        in[1] = -1;
    }
    const struct sigaction ignore {};
    struct sigaction saved {};
    struct sigaction no_pipe = ignore;
    // Set after the fork, so the child does not inherit the ignored signal. In the parent, writing
    // to a program that stopped reading then returns -1 instead of killing the tests.
    no_pipe.sa_handler = SIG_IGN;
    (void)sigaction(SIGPIPE, &no_pipe, &saved);
    while (out[0] >= 0 || err[0] >= 0) {
        // A closed end is -1, which poll ignores and answers with revents 0, so the positions in
        // fds stay fixed.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (void)close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (in[1] >= 0 && fds[2].revents != 0) {
            const ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n <= 0 || written == input.size()) {
                (void)close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) (void)close(in[1]);
    (void)sigaction(SIGPIPE, &saved, nullptr);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) {
        // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return run;
}

}  // namespace kelvary::trash::testing
