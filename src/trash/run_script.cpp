#include "trash/run_script.h"

#include <utility>

#include "trash/finder_script.h"

namespace kelvary {

namespace {

// The Finder's Trash is the freedesktop.org Trash of the user, through the engine; the file
// manager is started through the Toolkit, so the headless one records it instead.
class UserTrash final : public ScriptTrash {
public:
    explicit UserTrash(App& app) : app_(app) {}

    // What the last empty could not remove.
    const std::vector<std::string>& empty_failures() const { return empty_failures_; }

    Result<std::int64_t> CountItems() override {
        auto count = app_.trash.Count();
        if (!count.ok()) return Failure{count.reason()};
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
        trash::EmptyResult result = app_.trash.Empty();
        empty_failures_ = std::move(result.failures);
        if (empty_failures_.empty()) return {};
        std::string reason = "some items stay in the Trash:";
        for (const std::string& failure : empty_failures_) reason += "\n" + failure;
        return Failure{reason};
    }

private:
    App& app_;
    std::vector<std::string> empty_failures_;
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

}  // namespace kelvary
