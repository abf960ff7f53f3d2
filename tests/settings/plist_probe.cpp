#include "plist_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace kelvary::testing {

namespace {

struct Ran {
    int status = -1;
    std::string out;
};

// python3 with arguments, its standard output collected; standard error goes to the test log.
Ran RunPython(const std::vector<std::string>& args) {
    std::vector<std::string> argv_text = {"python3"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    Ran ran;
    int pipe_fds[2];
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

constexpr char kWriteScript[] = R"(
import datetime, os, plistlib, sys
fmt = plistlib.FMT_BINARY if sys.argv[1] == 'binary' else plistlib.FMT_XML
for path, expression in zip(sys.argv[2::2], sys.argv[3::2]):
    with open(path, 'r+b' if os.path.exists(path) else 'wb') as f:
        f.truncate()
        plistlib.dump(eval(expression), f, fmt=fmt)
)";

}  // namespace

std::optional<PyPlist> LoadWithPlistlib(const std::string& path) {
    const Ran ran = RunPython({"-c", kDumpScript, path});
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
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        const std::string key = line.substr(0, tab1);
        plist.keys.push_back(key);
        plist.values[key] = PyValue{line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)};
    }
    return plist;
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
    ASSERT_EQ(ran.status, 0) << "plistlib could not write the files";
}

bool ParsesAsDictionary(const std::string& bytes) {
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    const bool ok = root != nullptr && plist_get_node_type(root) == PLIST_DICT;
    if (root != nullptr) plist_free(root);
    return ok;
}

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

std::optional<std::string> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kelvary::testing
