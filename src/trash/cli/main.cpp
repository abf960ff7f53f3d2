// kelvary-trash: the Trash engine from a shell. Quiet on success like the tools it sits beside;
// every failure is one line on standard error naming the path and the cause.
//   exit 0: done; 1: something failed; 2: the command line was wrong.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/process.h"
#include "trash/engine/trash_engine.h"

namespace {

using kelvary::Status;
using kelvary::trash::TrashEngine;
using kelvary::trash::TrashEnvironment;

constexpr int kSuccess = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "Usage: kelvary-trash COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  put [--] PATH...  move each PATH to the Trash (a symbolic link goes as the link)\n"
    "  count             print the number of items in the Trash\n"
    "  list              print each item: deletion date, original path and its place in the\n"
    "                    Trash, separated by tabs (control characters and \\ escaped)\n"
    "  empty             remove everything in the Trash\n"
    "  open              show the Trash in the file manager\n"
    "  --help            print this help\n"
    "\n"
    "Exit status: 0 on success; 1 when something failed, with one line per failure on\n"
    "standard error; 2 for a wrong command line.\n";

// Prints to standard error and returns 2, so a caller can end with the message and the exit code
// in one return statement.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "kelvary-trash: %s\nTry 'kelvary-trash --help'.\n", message.c_str());
    return kUsage;
}

void PrintFailure(const std::string& reason) {
    std::fprintf(stderr, "kelvary-trash: %s\n", reason.c_str());
}

// One item per line, whatever bytes its path holds.
std::string Escaped(std::string_view text) {
    // The backslash is escaped too, so the output can be turned back without doubt: a line feed
    // becomes \n, while a real backslash followed by the letter n becomes \\n.
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up is negative and would pass the test for
        // control characters below. As unsigned, 0xc3 stays 195 and the bytes of a UTF-8 name go
        // out unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // The longest text here is four characters and the closing NUL: the escape byte 27
            // becomes \x1b.
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

int Put(const TrashEngine& engine, const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    bool options_ended = false;
    // The whole command line is checked before the engine is called, so a wrong option in last
    // place still leaves every path untouched.
    for (const std::string& arg : args) {
        if (!options_ended && arg == "--") {
            // Only the first "--" is dropped; a second one is taken as a path. A lone "-" is a
            // path as well, since an option needs at least two characters.
            options_ended = true;
        } else if (!options_ended && arg.size() > 1 && arg.front() == '-') {
            return UsageError("put: unknown option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) return UsageError("put: no path given");
    int code = kSuccess;
    (void)engine.Put(paths, [&code](const kelvary::trash::PutOutcome& outcome) {
        // The code goes from 0 to 1 at the first failure and is not set back, so a later success
        // cannot hide it. The callback answers true after a failure just as after a success.
        if (!outcome.status) {
            PrintFailure(outcome.status.reason());
            code = kFailed;
        }
        return true;
    });
    return code;
}

int Count(const TrashEngine& engine) {
    const kelvary::Result<std::uint64_t> count = engine.Count();
    if (!count) {
        PrintFailure(count.reason());
        return kFailed;
    }
    // The cast makes the argument match %llu on platforms where std::uint64_t is unsigned long.
    std::printf("%llu\n", static_cast<unsigned long long>(count.value()));
    return kSuccess;
}

int List(const TrashEngine& engine) {
    const kelvary::Result<std::vector<kelvary::trash::TrashItem>> items = engine.List();
    if (!items) {
        PrintFailure(items.reason());
        return kFailed;
    }
    // Each line has exactly two tabs, because tabs inside a field are escaped. Nothing is written
    // until the text is complete.
    std::string out;
    for (const kelvary::trash::TrashItem& item : items.value()) {
        // An item without info leaves the date empty as well, so it shows "-" in both of the first
        // two columns.
        out += item.deletion_date.empty() ? "-" : Escaped(item.deletion_date);
        out += '\t';
        out += item.has_info ? Escaped(item.original_path) : "-";
        out += '\t';
        out += Escaped(item.trash + "/files/" + item.name);
        out += '\n';
    }
    (void)std::fwrite(out.data(), 1, out.size(), stdout);
    return kSuccess;
}

int Empty(const TrashEngine& engine) {
    const kelvary::trash::EmptyResult result = engine.Empty();
    // Exit code 1 does not mean that nothing went: the other items may have been removed.
    for (const std::string& failure : result.failures) PrintFailure(failure);
    return result.failures.empty() ? kSuccess : kFailed;
}

int Open(const TrashEngine& engine) {
    const Status opened = kelvary::trash::OpenTrash(engine.environment(), kelvary::StartDetached);
    if (!opened) {
        PrintFailure(opened.reason());
        return kFailed;
    }
    return kSuccess;
}

int Run(int argc, char** argv) {
    // This also guards the vector below: with argc of at least 2, argv + 2 is at most argv + argc,
    // and a command alone gives an empty args.
    if (argc < 2) return UsageError("no command given");
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h") {
        std::fputs(kUsageText, stdout);
        return kSuccess;
    }

    // Made after the help text has been dealt with, so --help works without looking at the user's
    // environment.
    const TrashEngine engine(TrashEnvironment::FromProcess());
    // Put goes first because it alone takes arguments; the checks below are for the commands that
    // take none.
    if (command == "put") return Put(engine, args);
    const bool known =
        command == "count" || command == "list" || command == "empty" || command == "open";
    // The name is checked before its arguments, so "foo bar" is reported as an unknown command and
    // not as an unexpected argument.
    if (!known) return UsageError("unknown command " + command);
    if (!args.empty()) return UsageError(command + ": unexpected argument " + args.front());
    if (command == "count") return Count(engine);
    if (command == "list") return List(engine);
    if (command == "empty") return Empty(engine);
    // The test of known leaves only "open" here. A command added to that test needs its own line
    // above, or it would open the Trash.
    return Open(engine);
}

}  // namespace

int main(int argc, char** argv) {
    // Only running out of memory can throw here; it still ends with a message, not an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        PrintFailure(error.what());
        return kFailed;
    }
}
