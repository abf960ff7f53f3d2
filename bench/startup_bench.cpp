// Start-up to the idle event loop, on the headless Toolkit with a private home folder.
//
//   build/default/bin/startup_bench
//
// "first_run" starts without a preferences file (the defaults are written and the welcome alert,
// answered at once, is shown); "later_run" starts with a stored file and the welcome suppressed.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/startup.h"
#include "core/app.h"
#include "core/ids.h"
#include "settings/keys.h"
#include "toolkit/headless/headless_toolkit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string MakeHome() {
    std::string pattern = (fs::temp_directory_path() / "kelvary-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern + "/";
}

kelvary::Paths PathsFor(const std::string& home) {
    kelvary::Paths paths;
    paths.home = home;
    paths.program = fs::read_symlink("/proc/self/exe").string();
    return paths;
}

// The Trash of the private home alone: its mount table names no volume, so the benchmark never
// looks at the machine's disks.
kelvary::trash::TrashEnvironment TrashOf(const std::string& home) {
    kelvary::trash::TrashEnvironment env;
    env.home = home;
    env.uid = geteuid();
    env.mountinfo = home + "no-mount-table";
    return env;
}

// Runs the program once and returns the seconds from the start to its first wait on an empty
// queue, which is where it settles when nobody does anything.
double StartToIdle(const std::string& home, bool expect_welcome) {
    kelvary::HeadlessToolkit tk(PathsFor(home));
    if (expect_welcome) tk.AnswerAlert(0, /*suppressed=*/false);
    Clock::time_point idle{};
    tk.SetIdleHandler([&](kelvary::HeadlessToolkit& t) {
        if (idle == Clock::time_point{}) idle = Clock::now();
        t.PostEvent(kelvary::kind::kMenu, kelvary::kNone, kelvary::MenuQuit);
    });
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(kelvary::RunKelvary(tk, TrashOf(home)));
    return std::chrono::duration<double>(idle - start).count();
}

void BM_StartupFirstRun(benchmark::State& state) {
    for (auto _ : state) {
        const std::string home = MakeHome();
        state.SetIterationTime(StartToIdle(home, /*expect_welcome=*/true));
        fs::remove_all(home);
    }
}
BENCHMARK(BM_StartupFirstRun)
    ->Name("startup/first_run")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_StartupLaterRun(benchmark::State& state) {
    const std::string home = MakeHome();
    {
        kelvary::HeadlessToolkit tk(PathsFor(home));
        kelvary::App app(tk, TrashOf(home));
        tk.AnswerAlert(0, /*suppressed=*/true);
        (void)kelvary::Startup(app);
    }
    for (auto _ : state) {
        state.SetIterationTime(StartToIdle(home, /*expect_welcome=*/false));
    }
    fs::remove_all(home);
}
BENCHMARK(BM_StartupLaterRun)
    ->Name("startup/later_run")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
