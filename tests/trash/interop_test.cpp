// Both ways with the other Trash users of a Linux desktop, run as real processes on the same
// private home: trash-cli (trash-put, trash-list, trash-restore, trash-empty) and GLib's
// `gio trash` (its restore through the gvfs trash backend, on a session bus of the test's own).
// How each counts: this engine and the file manager count the entries of files/; trash-cli lists
// (and so counts) the .trashinfo files.
// Each of those programs looks at every volume it finds, so each runs where the machine's other
// volumes are not there and nothing of the machine's can be written (MachineLockout): a disk
// plugged into the machine that runs the suite is neither read nor emptied, nor fails a test.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"
#include "trash_engine/environment.h"
#include "trash_engine/trash_info.h"
#include "trash_fixture.h"

namespace kelvary::trash::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A session bus and a gvfs daemon of the test's own, for `gio trash --restore`, which goes through
// gvfs's trash backend. Both run in one process group with the test's home, data and runtime
// folders; the bus activates nothing (no service folders), so no volume monitor or metadata
// daemon starts; the destructor ends the group, the backends gvfsd started included.
class PrivateGvfs {
public:
    // `environment`: the home and XDG folders every process of the session gets; `lockout`: what
    // each of them sees of the machine.
    PrivateGvfs(std::string folder, std::vector<std::string> environment,
                const kelvary::testing::MachineLockout& lockout)
        : folder_(std::move(folder)), environment_(std::move(environment)), lockout_(lockout) {
        environment_.push_back("GVFS_DISABLE_FUSE=1");
        environment_.push_back("GIO_USE_VOLUME_MONITOR=unix");
    }
    PrivateGvfs(const PrivateGvfs&) = delete;
    PrivateGvfs& operator=(const PrivateGvfs&) = delete;
    ~PrivateGvfs() { Stop(); }

    // Empty when the bus is up and gvfsd owns its name on it; else why not.
    std::string Start() {
        const std::string runtime = folder_ + "/run";
        if (mkdir(runtime.c_str(), 0700) != 0) return "cannot create " + runtime;
        environment_.push_back("XDG_RUNTIME_DIR=" + runtime);
        const std::string config = folder_ + "/bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << runtime
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string address_file = folder_ + "/bus-address";
        std::ofstream(address_file).close();
        if (!Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=3"},
                   address_file)) {
            return "cannot start dbus-daemon";
        }
        std::string address;
        if (!WaitFor([&] {
                address = ReadFile(address_file);
                return address.find('\n') != std::string::npos;
            })) {
            return "dbus-daemon did not report its address: " + ReadFile(folder_ + "/log");
        }
        address.erase(address.find('\n'));
        environment_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
        if (!Spawn({"/usr/libexec/gvfsd", "--no-fuse"}, "")) return "cannot start gvfsd";
        const bool owned = WaitFor([&] {
            const ProcessRun run =
                Run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                     "--object-path", "/org/freedesktop/DBus", "--method",
                     "org.freedesktop.DBus.NameHasOwner", "org.gtk.vfs.Daemon"},
                    "local");
            return run.out.find("true") != std::string::npos;
        });
        return owned ? "" : "gvfsd did not take its name: " + ReadFile(folder_ + "/log");
    }

    // `argv` on the session, with GLib's file system layer `vfs` (gvfs: through the daemon) and
    // a minute at most.
    ProcessRun Run(const std::vector<std::string>& argv, const std::string& vfs = "gvfs") const {
        std::vector<std::string> timed = {"timeout", "60"};
        timed.insert(timed.end(), argv.begin(), argv.end());
        std::vector<std::string> environment = environment_;
        environment.push_back("GIO_USE_VFS=" + vfs);
        return RunProcess(timed, environment, "", folder_, [this] { return lockout_.Enter(); });
    }

private:
    // Starts `argv` in the session's process group with its output in the log; descriptor 3 is
    // `fd3_file` when given.
    bool Spawn(const std::vector<std::string>& argv, const std::string& fd3_file) {
        // The daemons themselves reach files directly: through gvfs, gvfsd would wait on itself.
        std::vector<std::string> environment = environment_;
        environment.push_back("GIO_USE_VFS=local");
        const ExecArguments exec(argv, environment);
        const std::string log = folder_ + "/log";

        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            (void)setpgid(0, group_);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            const int null = open("/dev/null", O_RDONLY);
            if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
                _exit(126);
            }
            if (const std::string failed = lockout_.Enter(); !failed.empty()) {
                (void)write(2, failed.data(), failed.size());
                _exit(125);
            }
            if (!fd3_file.empty()) {
                const int fd3 = open(fd3_file.c_str(), O_WRONLY);
                if (fd3 < 0 || dup2(fd3, 3) < 0) _exit(126);
            }
            execvpe(exec.argv()[0], exec.argv(), exec.envp());
            _exit(127);
        }
        // Set on both sides, so that the group exists whichever runs first.
        (void)setpgid(pid, group_);
        if (group_ == 0) group_ = pid;
        children_.push_back(pid);
        return true;
    }

    // Asks `ready` every 50 ms for ten seconds.
    template <typename Ready>
    static bool WaitFor(Ready ready) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    void Stop() {
        if (group_ == 0) return;
        (void)kill(-group_, SIGTERM);
        for (const pid_t child : children_) (void)waitpid(child, nullptr, 0);
        // Backends gvfsd started are its children, not ours: wait until the group is empty.
        if (!WaitFor([this] { return kill(-group_, 0) != 0; })) (void)kill(-group_, SIGKILL);
        group_ = 0;
    }

    std::string folder_;
    std::vector<std::string> environment_;
    const kelvary::testing::MachineLockout& lockout_;
    pid_t group_ = 0;
    std::vector<pid_t> children_;
};

// A name as a trash:/// address carries it: every byte but the unreserved ones as %XX.
std::string TrashUri(const std::string& name) {
    std::string uri = "trash:///";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            uri.push_back(ch);
        } else {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            uri += '%';
            uri.push_back(kDigits[c >> 4]);
            uri.push_back(kDigits[c & 0xfU]);
        }
    }
    return uri;
}

class InteropTest : public TrashTest {
protected:
    ProcessRun Run(const std::vector<std::string>& argv, const std::string& input = "") const {
        // GIO_USE_VFS=local: GLib puts into the Trash by itself, without a gvfs daemon.
        return RunProcess(argv,
                          {"HOME=" + env_.home, "XDG_DATA_HOME=" + env_.data_home,
                           "GIO_USE_VFS=local", "LC_ALL=C.UTF-8"},
                          input, env_.home, [this] { return lockout_.Enter(); });
    }

    // trash-list's lines for items that came from this test's home: original path -> date.
    std::map<std::string, std::string> TrashCliListing() const {
        const ProcessRun run = Run({"trash-list"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::map<std::string, std::string> listed;
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            // "YYYY-MM-DD hh:mm:ss /original/path"
            if (line.size() < 21) continue;
            const std::string path = line.substr(20);
            if (path.rfind(env_.home + "/", 0) == 0) listed[path] = line.substr(0, 19);
        }
        return listed;
    }

    void ExpectKelvaryRestoresWhat(const std::function<ProcessRun(const std::string&)>& put);

    const kelvary::testing::MachineLockout lockout_{env_.home};

    std::uint64_t KelvaryCount() const {
        const Result<std::uint64_t> count = Engine().Count();
        EXPECT_TRUE(count) << count.reason();
        return count ? count.value() : 0;
    }
};

TEST_F(InteropTest, TrashCliListsAndRestoresWhatKelvaryPuts) {
    const std::vector<std::string> names = {"plain", "with space", "per%cent",
                                            "caf\xC3\xA9 \xE2\x82\xAC", "folder"};
    std::vector<std::string> originals;
    for (const std::string& name : names) {
        const std::string path =
            name == "folder" ? MakeDir("work/folder") : MakeFile("work/" + name, name);
        if (name == "folder") MakeFile("work/folder/inside", "inside");
        ASSERT_TRUE(Engine().Put(path));
        originals.push_back(path);
    }

    const std::map<std::string, std::string> listed = TrashCliListing();
    ASSERT_EQ(listed.size(), names.size());
    for (const std::string& path : originals) {
        ASSERT_EQ(listed.count(path), 1u) << path;
        std::string date = listed.at(path);
        date[10] = 'T';
        const std::optional<TrashInfo> info = ParseTrashInfo(
            ReadFile(HomeTrash() + "/info/" + path.substr(path.rfind('/') + 1) + ".trashinfo"));
        ASSERT_TRUE(info);
        EXPECT_EQ(date, info->deletion_date) << path;
    }

    // trash-restore offers the items below the folder and restores the one chosen at its prompt.
    for (std::size_t left = names.size(); left > 0; --left) {
        const ProcessRun restore = Run({"trash-restore", Path("work")}, "0\n");
        ASSERT_EQ(restore.exit_code, 0) << restore.out << restore.err;
        ASSERT_NE(restore.out.find("What file to restore"), std::string::npos) << restore.out;
    }
    for (const std::string& path : originals) EXPECT_TRUE(Exists(path)) << path;
    EXPECT_EQ(ReadFile(Path("work/with space")), "with space");
    EXPECT_EQ(ReadFile(Path("work/folder/inside")), "inside");
    EXPECT_EQ(KelvaryCount(), 0u);
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
}

TEST_F(InteropTest, TrashEmptyEmptiesWhatKelvaryPuts) {
    ASSERT_TRUE(Engine().Put(MakeFile("a")));
    ASSERT_TRUE(Engine().Put(MakeFile("tree/deeper/b")));
    ASSERT_TRUE(Engine().Put(Path("tree")));
    // trash-empty empties the trash of every volume it finds: the home's is the only one there.
    const ProcessRun empty = Run({"trash-empty"});
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out + empty.err, "");
    EXPECT_EQ(KelvaryCount(), 0u);
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
}

// What an outside program sees of the machine: a volume mounted beside its home with a trash of
// this user in it, as a plugged-in disk would be, is not there at all, so it is neither emptied
// nor a reason to fail; and nothing outside its home can be written.
TEST_F(InteropTest, OutsideProgramsMeetNoOtherVolume) {
    const std::string user = MakeDir("user");
    const std::string disk = MakeDir("disk");
    const std::string outside = MakeDir("outside");
    MakeFile("user/a");
    const NamespaceRun run = RunInMountNamespace([&]() -> std::string {
        if (std::string failed = MountTmpfs(disk); !failed.empty()) return failed;
        const std::string trash = disk + "/.Trash-" + std::to_string(getuid());
        fs::create_directories(trash + "/files");
        fs::create_directories(trash + "/info");
        std::ofstream(trash + "/files/canary") << "canary";
        std::ofstream(trash + "/info/canary.trashinfo")
            << "[Trash Info]\nPath=" << disk << "/canary\nDeletionDate=2020-01-01T00:00:00\n";
        const kelvary::testing::MachineLockout lockout(user);
        const auto run_locked = [&](const std::vector<std::string>& argv) {
            const ProcessRun done = RunProcess(
                argv, {"HOME=" + user, "XDG_DATA_HOME=" + user + "/.local/share", "LC_ALL=C.UTF-8"},
                "", user, [&] { return lockout.Enter(); });
            return std::to_string(done.exit_code) + " " + done.out + done.err;
        };
        std::string report = "put: " + run_locked({"trash-put", user + "/a"}) + "\n";
        report += "empty: " + run_locked({"trash-empty"}) + "\n";
        const std::string table = run_locked({"cat", "/proc/self/mountinfo"});
        report += table.find(" " + disk + " ") == std::string::npos ? "" : "disk mounted\n";
        report += "touch outside: " + run_locked({"touch", outside + "/written"}).substr(0, 1);
        return report + "\n" + ReadFile(trash + "/files/canary") +
               ReadFile(trash + "/info/canary.trashinfo").substr(0, 12);
    });
    ASSERT_TRUE(run.isolated) << run.why_not;
    EXPECT_EQ(run.text, "put: 0 \nempty: 0 \ntouch outside: 1\ncanary[Trash Info]");
    EXPECT_TRUE(Names(user + "/.local/share/Trash/files").empty());
    EXPECT_FALSE(Exists(outside + "/written"));
}

TEST_F(InteropTest, KelvaryCountsListsAndEmptiesWhatTheOthersPut) {
    MakeFile("from-gio", "g");
    MakeFile("gio folder/inner", "g");
    MakeFile("from trash-cli%", "t");
    fs::create_symlink(Path("gio folder"), Path("gio-link"));
    ProcessRun run = Run({"gio", "trash", Path("from-gio"), Path("gio folder"), Path("gio-link")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = Run({"trash-put", Path("from trash-cli%")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_FALSE(Exists(Path("from-gio")));
    ASSERT_FALSE(Exists(Path("from trash-cli%")));

    EXPECT_EQ(KelvaryCount(), 4u);
    const Result<std::vector<TrashItem>> items = Engine().List();
    ASSERT_TRUE(items);
    std::vector<std::string> recorded;
    for (const TrashItem& item : items.value()) recorded.push_back(item.original_path);
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<std::string>{Path("from trash-cli%"), Path("from-gio"),
                                                  Path("gio folder"), Path("gio-link")}));

    const EmptyResult emptied = Engine().Empty();
    EXPECT_EQ(emptied.removed, 4u);
    EXPECT_TRUE(emptied.failures.empty());
    EXPECT_TRUE(TrashCliListing().empty());
    EXPECT_EQ(KelvaryCount(), 0u);
}

TEST_F(InteropTest, WithOrphansEachCountsItsOwnWay) {
    for (const char* name : {"a", "b", "c"}) {
        const ProcessRun run = Run({"trash-put", MakeFile(name)});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    ASSERT_TRUE(fs::remove(HomeTrash() + "/info/b.trashinfo"));  // b: an item without info
    ASSERT_TRUE(fs::remove(HomeTrash() + "/files/c"));           // c: an info without item
    std::ofstream(HomeTrash() + "/files/d") << "d";              // d: an item without info
    // c's record is an old one: one younger than a minute may be a put under way.
    MoveClockAhead(3600);
    constexpr std::uint64_t kInfosWithoutItem = 1;
    constexpr std::uint64_t kItemsWithoutInfo = 2;

    const std::uint64_t listed_by_trash_cli = TrashCliListing().size();
    EXPECT_EQ(listed_by_trash_cli, 2u);  // a and c: every .trashinfo
    EXPECT_EQ(KelvaryCount(), 3u);       // a, b and d: every entry of files/
    EXPECT_EQ(KelvaryCount(), listed_by_trash_cli - kInfosWithoutItem + kItemsWithoutInfo);

    const EmptyResult emptied = Engine().Empty();
    EXPECT_EQ(emptied.removed, 3u);
    EXPECT_TRUE(TrashCliListing().empty());
    EXPECT_EQ(KelvaryCount(), 0u);
}

// `put` moves one path to the Trash the other program's way; kelvary-trash restore brings back
// each item, named by its original path (relative ones from the home).
void InteropTest::ExpectKelvaryRestoresWhat(
    const std::function<ProcessRun(const std::string&)>& put) {
    const std::vector<std::string> names = {"plain", "with space", "per%cent",
                                            "caf\xC3\xA9 \xE2\x82\xAC"};
    std::vector<std::string> args = {KELVARY_TRASH_CLI, "restore"};
    for (const std::string& name : names) {
        const ProcessRun run = put(MakeFile("work/" + name, name));
        ASSERT_EQ(run.exit_code, 0) << run.err;
        args.push_back(Path("work/" + name));
    }
    MakeFile("work/folder/inside", "inside");
    ProcessRun run = put(Path("work/folder"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    args.push_back("work/folder");
    ASSERT_FALSE(Exists(Path("work/folder")));
    ASSERT_EQ(KelvaryCount(), names.size() + 1);

    run = RunProcess(args,
                     {"HOME=" + env_.home, "XDG_DATA_HOME=" + env_.data_home,
                      std::string(kTestMountTableVariable) + "=" + env_.mountinfo},
                     "", env_.home);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    for (const std::string& name : names) EXPECT_EQ(ReadFile(Path("work/" + name)), name);
    EXPECT_EQ(ReadFile(Path("work/folder/inside")), "inside");
    EXPECT_TRUE(TrashCliListing().empty());
    EXPECT_EQ(KelvaryCount(), 0u);
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
}

TEST_F(InteropTest, KelvaryRestoresWhatTrashCliPuts) {
    ExpectKelvaryRestoresWhat([this](const std::string& path) { return Run({"trash-put", path}); });
}

TEST_F(InteropTest, KelvaryRestoresWhatGioPuts) {
    ExpectKelvaryRestoresWhat([this](const std::string& path) {
        return Run({"gio", "trash", path});
    });
}

TEST_F(InteropTest, GioRestoresWhatKelvaryPuts) {
    const std::vector<std::string> names = {"plain", "with space", "per%cent", "folder"};
    for (const std::string& name : names) {
        if (name == "folder") {
            MakeFile("work/folder/inside", "inside");
        } else {
            MakeFile("work/" + name, name);
        }
        ASSERT_TRUE(Engine().Put(Path("work/" + name)));
    }
    // The same name twice: the second item has another name in the Trash.
    MakeFile("other/plain", "other plain");
    ASSERT_TRUE(Engine().Put(Path("other/plain")));
    // A name beyond ASCII, trashed by Kelvary and by gio itself: Debian 12's gio restores such a
    // name to its escaped spelling ("caf\xc3\xa9 \xe2\x82\xac"), whoever trashed it, so the
    // two must come back alike.
    const std::string accented = "caf\xC3\xA9 \xE2\x82\xAC";
    MakeFile("by-kelvary/" + accented, "k");
    ASSERT_TRUE(Engine().Put(Path("by-kelvary/" + accented)));
    MakeFile("by-gio/" + accented, "g");

    PrivateGvfs gvfs(
        Path("gvfs"),
        {"HOME=" + env_.home, "XDG_DATA_HOME=" + env_.data_home,
         "XDG_CONFIG_HOME=" + Path("config"), "XDG_CACHE_HOME=" + Path("cache"), "LC_ALL=C.UTF-8"},
        lockout_);
    fs::create_directories(Path("gvfs"));
    const std::string why_not = gvfs.Start();
    ASSERT_EQ(why_not, "") << "gio restores through gvfsd: install gvfs";
    ProcessRun run = gvfs.Run({"gio", "trash", Path("by-gio/" + accented)});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const Result<std::vector<TrashItem>> items = Engine().List();
    ASSERT_TRUE(items);
    ASSERT_EQ(items.value().size(), names.size() + 3);
    for (const TrashItem& item : items.value()) {
        run = gvfs.Run({"gio", "trash", "--restore", TrashUri(item.name)});
        EXPECT_EQ(run.exit_code, 0) << item.name << ": " << run.err;
    }
    for (const std::string& name : names) {
        if (name != "folder") {
            EXPECT_EQ(ReadFile(Path("work/" + name)), name) << name;
        }
    }
    EXPECT_EQ(ReadFile(Path("work/folder/inside")), "inside");
    EXPECT_EQ(ReadFile(Path("other/plain")), "other plain");
    EXPECT_EQ(Names(Path("by-kelvary")).size(), 1u);
    EXPECT_EQ(Names(Path("by-kelvary")), Names(Path("by-gio")));
    EXPECT_EQ(KelvaryCount(), 0u);
    EXPECT_TRUE(Names(HomeTrash() + "/info").empty());
}

}  // namespace
}  // namespace kelvary::trash::testing
