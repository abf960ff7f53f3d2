// kelvary-trash: the Trash engine from a shell. Quiet on success like the tools it sits beside;
// every failure is one line on standard error naming the path and the cause.
//   exit 0: done; 1: something failed; 2: the command line was wrong.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_io.h"
#include "base/utf8.h"
#include "toolkit/process.h"
#include "trash_engine/path_text.h"
#include "trash_engine/trash_engine.h"

namespace {

using kelvary::Status;
using kelvary::trash::TrashEngine;
using kelvary::trash::TrashEnvironment;

// Scripts may rely on these three values; the help text below and the exit codes must stay in
// step.
constexpr int kSuccess = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Backslashes are doubled for the compiler, so four of them here print as two. The escapes
// described must match what Escaped writes and Unescaped reads.
constexpr char kUsageText[] =
    "Usage: kelvary-trash COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  put [--] PATH...  move each PATH to the Trash (a symbolic link goes as the link)\n"
    "  count             print the number of items in the Trash\n"
    "  list              print each item: deletion date, original path and its place in the\n"
    "                    Trash, separated by tabs; \\, newline and tab are written \\\\, \\n\n"
    "                    and \\t, other control characters, line and paragraph separators\n"
    "                    and bytes that are not UTF-8 as \\xHH for each byte\n"
    "  restore [--] PATH...\n"
    "                    put the newest item trashed from each PATH back where it was;\n"
    "                    PATH is taken as its bytes when anything in the Trash came from\n"
    "                    that path, else as list prints it (\\\\, \\n, \\t and \\xHH read back)\n"
    "  restore --list PATH...\n"
    "                    print each item trashed from PATH, newest first, as list does\n"
    "  restore --date DATE [--] PATH...\n"
    "                    put back the item trashed from PATH at DATE (YYYY-MM-DDThh:mm:ss,\n"
    "                    as list prints it)\n"
    "                    A restore never replaces anything: it is refused when something\n"
    "                    is already at PATH or its folder is gone, and an item the Trash\n"
    "                    keeps on another volume than PATH's is refused, not copied. It is\n"
    "                    refused too when the item changed in the Trash since it was looked\n"
    "                    up, and when PATH's folder is reached through a symbolic link that\n"
    "                    another user owns or that sits in a folder others can write.\n"
    "  empty             remove everything in the Trash\n"
    "  open              show the Trash in the file manager\n"
    "  --help, -h        print this help\n"
    "  --version, -V     print the version\n"
    "\n"
    "Exit status: 0 on success; 1 when something failed, with one line per failure on\n"
    "standard error; 2 for a wrong command line.\n";

// Returns the exit code so that callers can report and leave in one statement. It writes to
// standard error directly, past Output, which looks after standard output only.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "kelvary-trash: %s\nTry 'kelvary-trash --help'.\n", message.c_str());
    return kUsage;
}

void PrintFailure(const std::string& reason) {
    std::fprintf(stderr, "kelvary-trash: %s\n", reason.c_str());
}

// Standard output, written through one place so that a write that fails is noticed: a full disk
// must not pass for an empty Trash.
class Output {
public:
    // After the first error nothing more is written, so the output stops at the gap and error_
    // keeps the first cause. errno may be unset after a short write; EIO then stands in, because 0
    // would mean no error.
    void Write(std::string_view text) {
        if (error_ != 0 || text.empty()) return;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
            error_ = errno != 0 ? errno : EIO;
        }
    }

    // Flushes what is buffered; when anything could not be written, says so and fails.
    int Finish(int code) {
        // Small outputs sit in the stdio buffer until this flush, so a full disk may show only
        // here. It has to run after the last Write.
        if (std::fflush(stdout) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
        if (error_ == 0 && std::ferror(stdout) != 0) error_ = EIO;
        // A failed write replaces whatever code the command gave, success included.
        if (error_ == 0) return code;
        PrintFailure("cannot write to standard output: " + kelvary::ErrnoText(error_));
        return kFailed;
    }

private:
    int error_ = 0;
};

// One item per line, whatever bytes its path holds, and nothing a terminal acts on: the C0 and
// C1 controls (ESC and CSI start terminal commands; NEL, U+2028 and U+2029 end a line for some
// readers) and bytes that are not UTF-8 are written as \xHH for each of their bytes.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Writes both digits, a leading zero included, since Unescaped expects exactly two: the byte
    // 0x1b becomes \x1b and 0x07 becomes \x07.
    const auto hex = [&out](unsigned char c) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out += "\\x";
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xfU]);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // The backslash itself is escaped, so an escape in the output cannot be confused with
            // a name that holds the same characters.
            if (c == '\\') {
                out += "\\\\";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7f) {
                hex(c);
            } else {
                out.push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        const kelvary::utf8::Char ch = kelvary::utf8::CharAt(text, i);
        // A length of 0 marks a byte that starts no valid character. Only that byte is written as
        // hex, and decoding tries again at the next one, so valid text behind it stays readable.
        if (ch.length == 0) {
            hex(c);
            ++i;
            continue;
        }
        // ASCII was dealt with above, so the first test picks out U+0080 to U+009F. NEL, U+0085,
        // is the bytes c2 85 in UTF-8 and comes out as \xc2\x85.
        const bool control = ch.code <= 0x9f || ch.code == 0x2028 || ch.code == 0x2029;
        for (std::size_t k = i; k < i + ch.length; ++k) {
            if (control) {
                hex(static_cast<unsigned char>(text[k]));
            } else {
                out.push_back(text[k]);
            }
        }
        i += ch.length;
    }
    return out;
}

// What Escaped wrote, read back: \\, \n, \t and \xHH (either case). Nothing for a text without
// a backslash, or with one that starts no such escape.
std::optional<std::string> Unescaped(std::string_view text) {
    // No backslash means the text would read back as itself; giving nothing spares Restore a
    // second lookup of the same path.
    if (text.find('\\') == std::string_view::npos) return std::nullopt;
    // The value of a hex digit, or -1 for any other character.
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // A backslash at the very end gets '\0' as its follower, which matches no escape, so the
        // whole text is turned down.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '\\' || next == 'n' || next == 't') {
            out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
            // Each branch skips the characters it used up, less the one the loop steps over: \x41
            // is four long, so i moves by 3 here and 1 there, and the result is 16 * 4 + 1 = 65,
            // the letter A.
            ++i;
        } else if (next == 'x' && i + 3 < text.size() && digit(text[i + 2]) >= 0 &&
                   digit(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(digit(text[i + 2]) * 16 + digit(text[i + 3])));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The whole argument list is checked before the engine is called, so a wrong option at the end
// leaves even the first path where it is.
int Put(const TrashEngine& engine, const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    bool options_ended = false;
    for (const std::string& arg : args) {
        // Only the first "--" ends the options; a second one is a path. A lone "-" is a path as
        // well, because an option needs more than one character.
        if (!options_ended && arg == "--") {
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
        // One path that fails sets the exit code but does not hide the others: each failure
        // reported gets its own line.
        if (!outcome.status) {
            PrintFailure(outcome.status.reason());
            code = kFailed;
        }
        return true;
    });
    return code;
}

// A failed count prints nothing on standard output, so a caller reading the number cannot take an
// error for 0.
int Count(const TrashEngine& engine, Output& output) {
    const kelvary::Result<std::uint64_t> count = engine.Count();
    if (!count) {
        PrintFailure(count.reason());
        return kFailed;
    }
    output.Write(std::to_string(count.value()) + "\n");
    return kSuccess;
}

// Shared by "list" and "restore --list", so both print the same format. Escaped leaves no raw tab
// or line feed in a field, so each line splits cleanly at its two tabs.
std::string ListLines(const std::vector<kelvary::trash::TrashItem>& items) {
    std::string out;
    for (const kelvary::trash::TrashItem& item : items) {
        // A "-" stands for a date that is not known, which keeps the column from being empty.
        out += item.deletion_date.empty() ? "-" : Escaped(item.deletion_date);
        out += '\t';
        out += item.has_info ? Escaped(item.original_path) : "-";
        out += '\t';
        out += Escaped(item.trash + "/files/" + item.name);
        out += '\n';
    }
    return out;
}

int List(const TrashEngine& engine, Output& output) {
    const kelvary::Result<std::vector<kelvary::trash::TrashItem>> items = engine.List();
    if (!items) {
        PrintFailure(items.reason());
        return kFailed;
    }
    output.Write(ListLines(items.value()));
    return kSuccess;
}

// YYYY-MM-DDThh:mm:ss, digits where digits go.
bool IsDeletionDate(std::string_view text) {
    // Only the shape is tested: a d wants a digit, any other character must be the same. Ranges
    // are not looked at, so month 13 passes; the text is later just compared with the items'
    // dates.
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
    }
    return true;
}

// The base for relative paths. When the folder cannot be told, for example because it was deleted,
// relative paths are taken from the root.
std::string CurrentFolder() {
    // With a null buffer and size 0 the C library allocates one of the right length, which must be
    // released with free.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return "/";
    std::string folder = cwd;
    std::free(cwd);
    return folder;
}

// Reads all options before touching the Trash, then handles the paths one by one. A path that
// fails is reported and makes the exit code 1, and the next one still gets its turn.
int Restore(const TrashEngine& engine, const std::vector<std::string>& args, Output& output) {
    std::vector<std::string> paths;
    bool list = false;
    std::string date;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && arg == "--list") {
            list = true;
        } else if (!options_ended && arg == "--date") {
            if (i + 1 == args.size()) return UsageError("restore: --date needs a date");
            // The increment takes the date out of the argument list, so it is not read again as a
            // path. Given twice, the later date counts.
            date = args[++i];
            if (!IsDeletionDate(date)) {
                return UsageError("restore: the date must read YYYY-MM-DDThh:mm:ss: " + date);
            }
        } else if (!options_ended && arg.size() > 1 && arg.front() == '-') {
            return UsageError("restore: unknown option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    // Both checks come before the first lookup, so a wrong command line changes nothing.
    if (paths.empty()) return UsageError("restore: no path given");
    if (list && !date.empty()) return UsageError("restore: --list and --date do not go together");

    const std::string cwd = CurrentFolder();
    int code = kSuccess;
    for (const std::string& path : paths) {
        const std::string absolute = kelvary::trash::NormalizeLexically(path, cwd);
        // PATH as its bytes first; when nothing came from that path, PATH as list prints it.
        std::vector<std::string> readings = {absolute};
        if (const std::optional<std::string> unescaped = Unescaped(path)) {
            readings.push_back(kelvary::trash::NormalizeLexically(*unescaped, cwd));
        }
        std::vector<kelvary::trash::TrashItem> chosen;
        std::string failure;
        // The first reading that leaves an item wins. A lookup that fails ends the tries, since an
        // error does not mean that nothing came from that path.
        for (const std::string& reading : readings) {
            const kelvary::Result<std::vector<kelvary::trash::TrashItem>> versions =
                engine.Versions(reading);
            if (!versions) {
                failure = versions.reason();
                break;
            }
            chosen = versions.value();
            if (!date.empty()) {
                std::erase_if(chosen, [&date](const kelvary::trash::TrashItem& item) {
                    return item.deletion_date != date;
                });
            }
            if (!chosen.empty()) break;
        }
        if (!failure.empty()) {
            PrintFailure(failure);
            code = kFailed;
            continue;
        }
        if (chosen.empty()) {
            // The message shows the path as its bytes made absolute, also when the unescaped
            // reading was tried after it.
            PrintFailure("Nothing in the Trash came from " + absolute +
                         (date.empty() ? std::string() : " at " + date));
            code = kFailed;
            continue;
        }
        if (list) {
            output.Write(ListLines(chosen));
            continue;
        }
        // Takes the first item of the list, which relies on Versions giving the newest first; with
        // a date only items of that moment are left to choose from.
        if (const Status restored = engine.Restore(chosen.front()); !restored) {
            PrintFailure(restored.reason());
            code = kFailed;
        }
    }
    return code;
}

// The engine gives back all failures together, so they are printed once the empty has ended; one
// item that stays is enough for exit code 1.
int Empty(const TrashEngine& engine) {
    const kelvary::trash::EmptyResult result = engine.Empty();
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

// Picks the command and gives back the exit code. Help and version are answered before an engine
// is made, and only in the command's place: "put --help" is an unknown option of put.
int Run(int argc, char** argv, const TrashEnvironment& env, Output& output) {
    if (argc < 2) return UsageError("no command given");
    const std::string command = argv[1];
    // The argc check above keeps argv + 2 from passing the end; with a command alone the range is
    // empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    const bool help = command == "--help" || command == "-h";
    const bool version = command == "--version" || command == "-V";
    if (help || version) {
        if (!args.empty()) return UsageError(command + ": unexpected argument " + args.front());
        output.Write(help ? kUsageText : "kelvary-trash " KELVARY_VERSION "\n");
        return kSuccess;
    }

    const TrashEngine engine(env);
    if (command == "put") return Put(engine, args);
    if (command == "restore") return Restore(engine, args, output);
    // The name is checked before the arguments, so a mistyped command is reported as unknown and
    // not for what follows it. put and restore have left by now, as they read their own arguments.
    const bool known =
        command == "count" || command == "list" || command == "empty" || command == "open";
    if (!known) return UsageError("unknown command " + command);
    if (!args.empty()) return UsageError(command + ": unexpected argument " + args.front());
    if (command == "count") return Count(engine, output);
    if (command == "list") return List(engine, output);
    if (command == "empty") return Empty(engine);
    // What remains is "open". A new name added to known needs its own line above, or it would open
    // the Trash.
    return Open(engine);
}

}  // namespace

int main(int argc, char** argv) {
    Output output;
    // Starts as a failure, so an exception that skips the assignment below still ends in exit code
    // 1. output is declared outside the try for a like reason: what was written before the
    // exception is still flushed.
    int code = kFailed;
    TrashEnvironment env;
    // Only running out of memory can throw here; it still ends with a message, not an abort.
    try {
        env = TrashEnvironment::FromProcess();
        code = Run(argc, argv, env, output);
    } catch (const std::exception& error) {
        PrintFailure(error.what());
    }
    // A child still waiting on a volume that never answered holds nothing of this process: it
    // ends on its own, and this process need not wait for it.
    return output.Finish(code);
}
