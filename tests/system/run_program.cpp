/*
 * Spawns a child with both output streams on one pipe, drains the pipe to its end, then reaps the
 * child for its exit code. The draining comes first because a child that fills the pipe blocks
 * until someone reads. If the pipe or the spawn fails, the caller gets the defaults: exit code -1
 * and no output.
 */
#include "system/run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvary::testing {

ProgramRun RunWithEnvironment(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment) {
    ProgramRun run;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return run;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end before reading: read reports the end only once no
    // process holds one.
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return run;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace kelvary::testing
