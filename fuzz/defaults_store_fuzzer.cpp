// The preferences file is shared with whatever else edits it: another program, a hand edit, a
// damaged disk. Whatever bytes it holds, writing one key of ours must keep every other key as the
// store read it, and a file the store cannot read must be kept aside byte for byte before it is
// replaced.
//
// libplist aborts when it hands out a key of UTF-16 text holding a NUL, so the keys of the input
// are listed only once the store has read it and written over it: by then the store has gone
// through every key of a file it accepted, and aborted first if it let such a key through.

#include <dirent.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "defaults/defaults_store.h"

namespace {

using kelvary::fuzz::Fail;
using kelvary::fuzz::Printable;
using kelvary::fuzz::Require;

constexpr char kWrittenKey[] = "KelvaryFuzzWrittenKey";
constexpr std::int64_t kWrittenValue = -424242;

// A private folder, made once (on a memory file system when there is one, since every write
// flushes), removed when the run ends.
std::string& Folder() {
    static std::string folder;
    return folder;
}

void RemoveFolderContents(bool and_folder) {
    const std::string& folder = Folder();
    if (DIR* dir = opendir(folder.c_str())) {
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        closedir(dir);
        for (const std::string& name : names) unlink((folder + "/" + name).c_str());
    }
    if (and_folder) rmdir(folder.c_str());
}

const std::string& PrivateFolder() {
    if (Folder().empty()) {
        struct stat st {};
        const char* tmp = getenv("TMPDIR");
        std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0) {
            base = "/dev/shm";
        }
        std::string pattern = base + "/kelvary-defaults-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) Fail("a private folder", pattern);
        Folder() = pattern;
        atexit([] { RemoveFolderContents(true); });
    }
    return Folder();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("the preferences file is written", path);
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) Fail("the preferences file is written", path);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        bytes.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return bytes;
}

bool ParsesAsDictionary(std::string_view bytes) {
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    const bool dictionary = root != nullptr && plist_get_node_type(root) == PLIST_DICT;
    if (root != nullptr) plist_free(root);
    return dictionary;
}

// The top-level keys of a dictionary file and the type of each value (of a key named twice, the
// first, which is the one the store reads); nothing when the bytes are not a dictionary.
std::map<std::string, plist_type> KeysOf(std::string_view bytes, bool* is_dictionary) {
    std::map<std::string, plist_type> keys;
    *is_dictionary = false;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (root == nullptr) return keys;
    if (plist_get_node_type(root) == PLIST_DICT) {
        *is_dictionary = true;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(root, &it);
        for (;;) {
            char* name = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(root, it, &name, &value);
            if (name == nullptr) break;
            keys.emplace(name, plist_get_node_type(value));
            free(name);
        }
        free(it);
    }
    plist_free(root);
    return keys;
}

struct Seen {
    std::string text;
    std::int64_t integer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string folder = PrivateFolder();
    RemoveFolderContents(false);
    const std::string path = folder + "/com.example.Fuzz.plist";
    // The same bytes under another name, for a store that only reads them: what every key was
    // before the write.
    const std::string original = folder + "/original.plist";
    WriteFile(path, bytes);
    WriteFile(original, bytes);

    std::optional<std::string> kept_aside;
    {
        kelvary::DefaultsStore store(path);
        static_cast<void>(store.IntegerForKey(kWrittenKey));
        store.SetInteger(kWrittenKey, kWrittenValue);
        const kelvary::Status written = store.Synchronize();
        Require(written.ok(), "one key is written over any file",
                written.ok() ? std::string() : written.reason());
        kept_aside = store.kept_aside_path();
    }

    // Unreadable to the store: anything but a dictionary, and a dictionary holding text with a
    // NUL, which libplist would cut or abort on (the NUL itself is all this checks of that).
    const bool dictionary = ParsesAsDictionary(bytes);
    if (kept_aside) {
        Require(ReadFile(*kept_aside) == bytes, "the unreadable file is kept aside byte for byte");
        Require(!dictionary || bytes.find('\0') != std::string_view::npos,
                "a readable file is not kept aside", Printable(bytes.substr(0, 200)));
    } else {
        Require(bytes.empty() || dictionary, "an unreadable file is kept aside",
                Printable(bytes.substr(0, 200)));
    }

    // What another start of the program reads from the file just written.
    const std::string after_bytes = ReadFile(path);
    bool after_is_dictionary = false;
    const std::map<std::string, plist_type> after_keys = KeysOf(after_bytes, &after_is_dictionary);
    Require(after_is_dictionary, "the written file is a dictionary");
    kelvary::DefaultsStore fresh(path);
    Require(fresh.IntegerForKey(kWrittenKey) == kWrittenValue, "the written key reads back");
    if (kept_aside) {
        Require(after_keys.size() == 1, "an unreadable file is replaced by the written key alone");
        return 0;
    }

    bool is_dictionary = false;
    const std::map<std::string, plist_type> keys = KeysOf(bytes, &is_dictionary);
    kelvary::DefaultsStore before(original);
    for (const auto& [key, type] : keys) {
        if (key == kWrittenKey) continue;
        const Seen seen{before.StringForKey(key), before.IntegerForKey(key)};
        const auto found = after_keys.find(key);
        Require(found != after_keys.end(), "every other key is still there", Printable(key));
        Require(found->second == type, "every other key keeps its type", Printable(key));
        const std::string text = fresh.StringForKey(key);
        Require(text == seen.text, "every other key keeps its text",
                Printable(key) + ": " + Printable(seen.text) + " became " + Printable(text));
        const std::int64_t integer = fresh.IntegerForKey(key);
        Require(integer == seen.integer, "every other key keeps its number",
                Printable(key) + ": " + std::to_string(seen.integer) + " became " +
                    std::to_string(integer));
    }
    return 0;
}
