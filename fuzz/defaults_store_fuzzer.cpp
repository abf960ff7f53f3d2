// The preferences file is shared with whatever else edits it: another program, a hand edit, a
// damaged disk. Whatever bytes it holds, writing one key of ours must keep every other key as the
// store read it, and a file the store cannot read must be kept aside byte for byte before it is
// replaced.
//
// Everything that goes in comes out: whatever tree the reader takes from the input, the writer
// writes it and the reader reads that back as the same tree (reals by their bits, text by its
// bytes), and once the store has written one key of ours over the input, every other key of it
// is in the file with the same value. With the corpus of files plistlib wrote (fuzz/corpus/
// make_plist_corpus.py), this is what keeps every file plistlib reads whole through our writes.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "defaults/defaults_store.h"
#include "defaults/plist_binary.h"
#include "defaults/plist_value.h"
#include "fuzz_support.h"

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

// The tree of a file when the store takes it (a dictionary at the root), else nothing.
kelvary::plist::NodePtr Dictionary(std::string_view bytes) {
    const kelvary::plist::ReadResult read = kelvary::plist::Read(bytes);
    Require(read.outcome != kelvary::plist::ReadOutcome::kGaveUp, "nothing asks the reader to end");
    if (read.outcome != kelvary::plist::ReadOutcome::kParsed) return nullptr;
    Require(read.root != nullptr, "a parsed file has a root");
    if (!std::holds_alternative<kelvary::plist::Dict>(read.root->value)) return nullptr;
    return read.root;
}

// What the reader takes, the writer writes and the reader reads back as it was, and the writing
// of that is the same bytes again.
void RequireRoundTrip(std::string_view bytes) {
    const kelvary::plist::ReadResult read = kelvary::plist::Read(bytes);
    if (read.outcome != kelvary::plist::ReadOutcome::kParsed) return;
    const std::optional<std::string> written = kelvary::plist::WriteBinary(read.root);
    Require(written.has_value(), "the writer writes what the reader read");
    const kelvary::plist::ReadResult again = kelvary::plist::ReadBinary(*written);
    Require(again.outcome == kelvary::plist::ReadOutcome::kParsed, "what was written reads back",
            Printable(bytes.substr(0, 200)));
    Require(kelvary::plist::Compare(read.root, again.root) == kelvary::plist::Sameness::kSame,
            "what was written reads back as the same tree", Printable(bytes.substr(0, 200)));
    Require(kelvary::plist::WriteBinary(again.root) == written,
            "what was read back is written as the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RequireRoundTrip(bytes);

    const std::string folder = PrivateFolder();
    RemoveFolderContents(false);
    const std::string path = folder + "/com.example.Fuzz.plist";
    WriteFile(path, bytes);

    std::optional<std::string> kept_aside;
    {
        kelvary::DefaultsStore store(path);
        (void)store.IntegerForKey(kWrittenKey);
        store.SetInteger(kWrittenKey, kWrittenValue);
        const kelvary::Status written = store.Synchronize();
        Require(written.ok(), "one key is written over any file",
                written.ok() ? std::string() : written.reason());
        kept_aside = store.kept_aside_path();
    }

    const kelvary::plist::NodePtr before = Dictionary(bytes);
    if (kept_aside) {
        Require(ReadFile(*kept_aside) == bytes, "the unreadable file is kept aside byte for byte");
        Require(before == nullptr, "a readable file is not kept aside",
                Printable(bytes.substr(0, 200)));
    } else {
        Require(bytes.empty() || before != nullptr, "an unreadable file is kept aside",
                Printable(bytes.substr(0, 200)));
    }

    // What another start of the program reads from the file just written.
    const kelvary::plist::NodePtr after = Dictionary(ReadFile(path));
    Require(after != nullptr, "the written file is a dictionary");
    Require(kelvary::DefaultsStore(path).IntegerForKey(kWrittenKey) == kWrittenValue,
            "the written key reads back");
    const auto& after_items = std::get<kelvary::plist::Dict>(after->value);
    if (before == nullptr) {
        Require(after_items.items.size() == 1, "an unreadable file is replaced by our key alone");
        return 0;
    }
    const auto& before_items = std::get<kelvary::plist::Dict>(before->value);
    std::size_t kept = 0;
    for (const kelvary::plist::Dict::Item& item : before_items.items) {
        const std::string& name = item.name().text;
        if (name == kWrittenKey) continue;
        const kelvary::plist::NodePtr* found = after_items.Find(name);
        Require(found != nullptr, "every other key is still there", Printable(name));
        Require(kelvary::plist::Compare(item.value, *found) == kelvary::plist::Sameness::kSame,
                "every other key keeps its value", Printable(name));
        ++kept;
    }
    Require(after_items.items.size() == kept + 1, "nothing but our key is added");
    return 0;
}
