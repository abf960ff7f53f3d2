#include "trash/run_script.h"

#include <atomic>
#include <memory>
#include <utility>

#include "base/ending.h"
#include "trash/finder_script.h"

namespace kelvary {

namespace {

// The Finder's Trash is the freedesktop.org Trash of the user, through the engine; the file
// manager is started through the Toolkit, so the headless one records it instead.
class UserTrash final : public ScriptTrash {
public:
    explicit UserTrash(App& app) : app_(app) {}
    // The empty goes to the background and tells `emptied` at its end.
    UserTrash(App& app, EmptiedInBackground emptied)
        : app_(app), emptied_in_background_(std::move(emptied)) {}

    bool started_in_background() const { return started_in_background_; }

    // What the last empty could not remove.
    const std::vector<std::string>& empty_failures() const { return empty_failures_; }

    Result<std::int64_t> CountItems() override {
        auto count = app_.trash.Count();
        if (!count) return count.failure();
        return static_cast<std::int64_t>(count.value());
    }

    Status Open() override {
        return trash::OpenTrash(
            app_.trash.environment(),
            [this](const std::string& program, const std::vector<std::string>& args) {
                return app_.tk.RunDetached(program, args);
            });
    }

    Status Empty() override {
        if (emptied_in_background_) return StartEmptyInBackground();
        trash::EmptyResult result = app_.trash.Empty();
        empty_failures_ = std::move(result.failures);
        if (empty_failures_.empty()) return {};
        std::string reason = "some items stay in the Trash:";
        for (const std::string& failure : empty_failures_) reason += "\n" + failure;
        return Failure{reason};
    }

private:
    Status StartEmptyInBackground() {
        if (started_in_background_) return {};
        // The worker has its own engine over a copy of the environment (the volumes' children
        // are shared, under their own lock) and hands back only its result.
        auto result = std::make_shared<trash::EmptyResult>();
        started_in_background_ = app_.tk.StartBackgroundWork(
            [env = app_.trash.environment(), result](const std::atomic<bool>& stop) {
                // SIGTERM is seen at once, before the loop gets to its event.
                *result = trash::TrashEngine(env).Empty(
                    [&stop] { return stop.load() || EndingRequested(); });
            },
            [result, emptied = emptied_in_background_] { emptied(std::move(result->failures)); });
        if (!started_in_background_) return Failure{"an empty is under way already"};
        return {};
    }

    App& app_;
    std::vector<std::string> empty_failures_;
    EmptiedInBackground emptied_in_background_;
    bool started_in_background_ = false;
};

}  // namespace

std::string RunScript(App& app, std::string_view source) {
    return RunScriptReporting(app, source).result;
}

ScriptRun RunScriptReporting(App& app, std::string_view source) {
    UserTrash trash(app);
    ScriptRun run;
    run.result = FlattenScriptResult(RunFinderScript(source, trash));
    run.empty_failures = trash.empty_failures();
    return run;
}

bool RunScriptEmptyingInBackground(App& app, std::string_view source, EmptiedInBackground emptied) {
    UserTrash trash(app, std::move(emptied));
    (void)RunFinderScript(source, trash);
    return trash.started_in_background();
}

}  // namespace kelvary
