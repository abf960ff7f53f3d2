/*
 * Writes and reads property lists for tests through two independent implementations: libplist
 * inside the process, and Python's plistlib in a child process. The Python side sends one of the
 * embedded scripts, or a script from the source tree, through a single runner that returns exit
 * status and standard output. The libplist side parses a file's bytes and turns each value into a
 * short typed text, so that tests can compare plain strings. Trees made by libplist are freed
 * before a function returns, so results hold copies only.
 */
#include "plist_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kelvary::testing {

namespace {

// A status of -1 means that python3 could not be started or did not exit normally.
struct Ran {
    int status = -1;
    std::string out;
};

// python3 with arguments, its standard output collected; standard error goes to the test log.
Ran RunPython(const std::vector<std::string>& args) {
    std::vector<std::string> argv_text = {"python3"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv_text, which must not change or go away before
    // the spawn. The extra slot is for the null pointer that ends the list.
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    Ran ran;
    int pipe_fds[2];
    // Both ends close by themselves in the child when python3 starts. The copy that dup2 puts on
    // standard output does not inherit that flag, so it stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return ran;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        ADD_FAILURE() << "cannot start python3";
        return ran;
    }
    char buf[4096];
    // Reading ends when no write end is left, so the parent has to close its own first or this
    // loop would never finish. The output is drained before waitpid because a child with more
    // output than the pipe can hold would otherwise block while the parent waits for it.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        ran.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// Exit status 3 is kept for data that plistlib rejects or whose root is not a dictionary. The file
// is opened outside the try, so a missing file ends with Python's ordinary error status instead.
// In the loop bool is tested before int, because a Python bool is also an int. An integer 5 under
// Key gives the row Key, tab, int, tab, 5.
constexpr char kDumpScript[] = R"(
import plistlib, sys
data = open(sys.argv[1], 'rb').read()
try:
    d = plistlib.loads(data)
except Exception:
    sys.exit(3)
if not isinstance(d, dict):
    sys.exit(3)
out = sys.stdout
out.write('binary' if data.startswith(b'bplist00') else 'xml')
out.write('\n')
for k, v in d.items():
    if isinstance(v, str):
        text = v
    elif isinstance(v, bool):
        text = repr(v)
    elif isinstance(v, int):
        text = str(v)
    elif isinstance(v, bytes):
        text = v.hex()
    else:
        text = repr(v)
    out.write(k + '\t' + type(v).__name__ + '\t' + text + '\n')
)";

// Arguments after the format alternate between path and expression, hence the two slices with step
// 2. The expressions are evaluated here, so they can use datetime and plistlib.
constexpr char kWriteScript[] = R"(
import datetime, os, plistlib, sys
fmt = plistlib.FMT_BINARY if sys.argv[1] == 'binary' else plistlib.FMT_XML
for path, expression in zip(sys.argv[2::2], sys.argv[3::2]):
    with open(path, 'r+b' if os.path.exists(path) else 'wb') as f:
        f.truncate()
        plistlib.dump(eval(expression), f, fmt=fmt)
)";

// Puts arbitrary bytes where a binary plist declares an ASCII string, which plistlib would not
// write itself. Each Raw value is first written as a repeated control character of equal length,
// then patched. A first Raw of FF FE is written as 52 02 02 and becomes 52 FF FE; equal length
// keeps the file's offsets valid. Lengths stay below 15 because the marker's low four bits hold
// the length and 15 announces a separate length field. The count check ensures that no other bytes
// are replaced.
constexpr char kForeignScript[] = R"(
import datetime, plistlib, sys
class Raw(bytes):
    pass
path, expression = sys.argv[1:3]
value = eval(expression)
raws = []
def stand_in(v):
    if isinstance(v, Raw):
        assert 0 < len(v) < 15 and len(raws) < 31
        raws.append(bytes(v))
        return chr(1 + len(raws)) * len(v)
    if isinstance(v, dict):
        return {stand_in(k): stand_in(x) for k, x in v.items()}
    if isinstance(v, list):
        return [stand_in(x) for x in v]
    return v
data = plistlib.dumps(stand_in(value), fmt=plistlib.FMT_BINARY)
for i, raw in enumerate(raws):
    marker = bytes([0x50 | len(raw)])
    placeholder = marker + (chr(2 + i) * len(raw)).encode('ascii')
    assert data.count(placeholder) == 1
    data = data.replace(placeholder, marker + raw)
open(path, 'wb').write(data)
)";

// The backslash is escaped too, as \x5C, so a literal backslash in the input cannot be confused
// with an escaped byte.
std::string Escaped(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

std::string Rendered(plist_t node);

// Calls visit(name, value) for each item of a dictionary, in its order.
template <class Visit>
void ForEachItem(plist_t dictionary, Visit visit) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dictionary, &it);
    for (;;) {
        char* name = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, it, &name, &value);
        // A null name marks the end. The name is a fresh allocation that is freed after the visit,
        // so a visitor must copy it; the value still belongs to the dictionary and is not freed
        // here.
        if (name == nullptr) break;
        visit(static_cast<const char*>(name), value);
        std::free(name);
    }
    std::free(it);
}

// The map sorts by name and a repeated name keeps its last value, so file order and duplicates are
// visible only through LibplistKeys.
std::map<std::string, std::string> RenderedItems(plist_t dictionary) {
    std::map<std::string, std::string> items;
    ForEachItem(dictionary,
                [&items](const char* name, plist_t value) { items[name] = Rendered(value); });
    return items;
}

std::string Rendered(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return "string " + Escaped(std::string_view(text, length));
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The cast shows negative numbers as such: a stored value of 2^64 - 1 is rendered as
            // int -1.
            return "int " + std::to_string(static_cast<std::int64_t>(value));
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0 ? "true" : "false";
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            char text[40];
            std::snprintf(text, sizeof text, "real %.17g", value);
            return text;
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The microseconds follow the dot as a plain integer without padding, so 5 seconds and
            // 250 microseconds give date 5.250.
            return "date " + std::to_string(sec) + "." + std::to_string(usec);
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* data = plist_get_data_ptr(node, &length);
            return "data " + Escaped(std::string_view(data, length));
        }
        case PLIST_ARRAY: {
            std::string out = "[";
            for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
                out += (i == 0 ? "" : ", ") + Rendered(plist_array_get_item(node, i));
            }
            return out + "]";
        }
        case PLIST_DICT: {
            std::string out = "{";
            for (const auto& [name, value] : RenderedItems(node)) {
                // A size of 1 means that only the opening brace is there, so no comma is due yet.
                // Two items give, for example, {a: int 1, b: true}.
                out += (out.size() == 1 ? "" : ", ") + Escaped(name) + ": " + value;
            }
            return out + "}";
        }
        default:
            return "other";
    }
}

}  // namespace

void WriteForeignPlist(const std::string& path, const std::string& dict_expression) {
    const Ran ran = RunPython({"-c", kForeignScript, path, dict_expression});
    ASSERT_EQ(ran.status, 0) << "python3 could not write " << path;
}

// No value means that the file could not be opened or parsed. A root that is not a dictionary
// gives an empty map, the same as an empty dictionary.
std::optional<std::map<std::string, std::string>> LibplistValues(const std::string& path) {
    const std::optional<std::string> bytes = ReadFileBytes(path);
    if (!bytes) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
    if (root == nullptr) return std::nullopt;
    std::map<std::string, std::string> values;
    if (plist_get_node_type(root) == PLIST_DICT) values = RenderedItems(root);
    plist_free(root);
    return values;
}

std::vector<std::string> LibplistKeys(const std::string& path) {
    std::vector<std::string> keys;
    const std::optional<std::string> bytes = ReadFileBytes(path);
    if (!bytes) return keys;
    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
    if (root == nullptr) return keys;
    if (plist_get_node_type(root) == PLIST_DICT) {
        ForEachItem(root, [&keys](const char* name, plist_t) { keys.emplace_back(name); });
    }
    plist_free(root);
    return keys;
}

std::optional<PyPlist> LoadWithPlistlib(const std::string& path) {
    const Ran ran = RunPython({"-c", kDumpScript, path});
    // Status 3 is an ordinary answer for the test to judge, while any other failure also fails the
    // test.
    if (ran.status == 3) return std::nullopt;
    if (ran.status != 0) {
        ADD_FAILURE() << "plistlib could not be run on " << path;
        return std::nullopt;
    }
    PyPlist plist;
    std::istringstream lines(ran.out);
    std::string line;
    std::getline(lines, line);
    plist.binary = line == "binary";
    while (std::getline(lines, line)) {
        // For the row Key, tab, int, tab, 5 the tabs are at 3 and 7, which gives Key, int and 5.
        // Further tabs stay in the value.
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        const std::string key = line.substr(0, tab1);
        plist.keys.push_back(key);
        plist.values[key] = PyValue{line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)};
    }
    return plist;
}

// The status is returned without a check, so the caller has to judge it. The output is overwritten
// in each case, and out must not be null.
int RunPlistlibFiles(const std::vector<std::string>& args, std::string* out) {
    const char* source = std::getenv("KELVARY_SOURCE_DIR");
    std::vector<std::string> all = {std::string(source != nullptr ? source : ".") +
                                    "/tests/settings/plistlib_files.py"};
    all.insert(all.end(), args.begin(), args.end());
    Ran ran = RunPython(all);
    *out = std::move(ran.out);
    return ran.status;
}

void WriteWithPlistlib(const std::string& path, const std::string& dict_expression, bool binary) {
    WriteFilesWithPlistlib({{path, dict_expression}}, binary);
}

void WriteFilesWithPlistlib(const std::vector<std::pair<std::string, std::string>>& files,
                            bool binary) {
    std::vector<std::string> args = {"-c", kWriteScript, binary ? "binary" : "xml"};
    for (const auto& [path, expression] : files) {
        args.push_back(path);
        args.push_back(expression);
    }
    const Ran ran = RunPython(args);
    // In a void helper this assertion leaves only the helper, and the calling test runs on.
    ASSERT_EQ(ran.status, 0) << "plistlib could not write the files";
}

bool ParsesAsDictionary(const std::string& bytes) {
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    const bool ok = root != nullptr && plist_get_node_type(root) == PLIST_DICT;
    if (root != nullptr) plist_free(root);
    return ok;
}

// The dictionary takes over the nodes put into it, so freeing the root frees them as well. The
// serialized bytes are a separate buffer and are copied before their own release.
std::string SmallBinaryPlist() {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "Key", plist_new_uint(5));
    plist_dict_set_item(root, "Text", plist_new_string("some text"));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
}

// An empty file gives an empty string, not a missing value; only a failed open gives none.
std::optional<std::string> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kelvary::testing
