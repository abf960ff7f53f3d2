/*
 * Serves a small in-memory filesystem over /dev/fuse and can leave chosen kernel requests
 * unanswered, so that whoever uses the mount blocks until the test lets go. Mount fills the node
 * table, mounts, finds the connection's number and then starts the thread that runs Serve, which
 * puts each request into `held` or passes it to Answer. The test's thread and the server's share
 * the stall rule, the held requests and the nodes under one mutex. Release answers what was held,
 * while Abort ends the connection. The destructor needs that end, or its join would not return.
 */
#include "support/stall_fuse.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/result.h"
#include "trash_engine/mounts.h"

namespace kelvary::testing {

namespace {

// The kernel is told this limit in the FUSE_INIT reply, and Serve sizes its read buffer from it,
// so both uses have to change together.
constexpr std::uint32_t kMaxWrite = 128 * 1024;
// Newer than the kernel headers this is built with: answered ENOSYS (the kernel then asks with
// GETATTR), but a request to hold when getattr is.
constexpr std::uint32_t kFuseStatx = 52;
constexpr char kConnections[] = "/sys/fs/fuse/connections";

// Owns a copy of the message, because Serve reuses its buffer for the next read while a held
// request may wait much longer.
struct Request {
    fuse_in_header head{};
    std::string body;  // what follows the header

    // The fixed part of the body as T; zeros where the kernel sent less.
    template <typename T>
    T In() const {
        T value{};
        std::memcpy(&value, body.data(), std::min(sizeof value, body.size()));
        return value;
    }
    // The offset is clamped to the end of the body, where std::string keeps a NUL, so a strlen on
    // the result stops there even when no string was sent.
    const char* Data(std::size_t offset) const {
        return body.data() + std::min(offset, body.size());
    }
    // The NUL-terminated strings that follow a fixed part of `offset` bytes.
    std::string Name(std::size_t offset, int index = 0) const {
        while (index-- > 0 && offset < body.size()) offset += std::strlen(Data(offset)) + 1;
        // With a fixed part of 8 bytes followed by "a", NUL, "bc", NUL, index 0 reads "a" at
        // offset 8 and index 1 skips two bytes to read "bc" at 10. An index past the last name
        // gives an empty string.
        return offset < body.size() ? std::string(Data(offset)) : std::string();
    }
};

struct Entry {
    std::uint64_t ino = 0;
    std::uint64_t cookie = 0;  // its place in the folder's listing
};

// A node stays in Server::nodes after its last name is gone, since an open file may still be read
// or written by its number. The map keeps addresses stable while nodes are added, which the
// references held across Make rely on.
struct Node {
    std::uint64_t ino = 0;
    std::uint32_t mode = 0;
    std::uint32_t nlink = 1;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::string data;  // a file's contents, a symbolic link's target
    std::string name;  // the name it was last linked under
    timespec atime{}, mtime{}, ctime{};
    std::map<std::string, Entry> entries;
    // The same entries in listing order. A READDIR offset is the cookie of the last entry given,
    // so a listing that goes on after entries were added or removed repeats and skips nothing
    // that stayed. Cookies 1 and 2 are "." and "..".
    std::map<std::uint64_t, std::string> listing;
    // It only grows, so a cookie is not given twice in one folder, and a name that is removed and
    // added again moves to the end of the listing.
    std::uint64_t next_cookie = 3;
    // What ReadDir reports as "..". The root keeps this default and is its own parent.
    std::uint64_t parent = FUSE_ROOT_ID;

    bool folder() const { return S_ISDIR(mode); }
};

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Call it before any cleanup such as close, which may overwrite errno.
std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Related opcodes share a step, so a stall on kRename catches both forms of rename. An opcode that
// ends up as kNone, such as FUSE_LINK, is held only by kEverything.
FuseStep StepOf(std::uint32_t opcode) {
    switch (opcode) {
        case FUSE_LOOKUP:
            return FuseStep::kLookup;
        case FUSE_GETATTR:
        case kFuseStatx:
            return FuseStep::kGetattr;
        case FUSE_READDIR:
            return FuseStep::kReaddir;
        case FUSE_OPEN:
        case FUSE_OPENDIR:
            return FuseStep::kOpen;
        case FUSE_READ:
            return FuseStep::kRead;
        case FUSE_UNLINK:
            return FuseStep::kUnlink;
        case FUSE_RMDIR:
            return FuseStep::kRmdir;
        case FUSE_RENAME:
        case FUSE_RENAME2:
            return FuseStep::kRename;
        case FUSE_MKDIR:
            return FuseStep::kMkdir;
        case FUSE_CREATE:
            return FuseStep::kCreate;
        case FUSE_WRITE:
            return FuseStep::kWrite;
        case FUSE_SETATTR:
            return FuseStep::kSetattr;
        default:
            return FuseStep::kNone;
    }
}

// The connection's number under /sys/fs/fuse/connections: the device of the mount at `at`,
// read from the mount table, as a look at the mount itself would wait for the server.
Result<unsigned> ConnectionOf(const std::string& at) {
    std::ifstream table("/proc/self/mountinfo");
    std::string found;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point;
        fields >> id >> parent >> device >> root >> mount_point;
        if (trash::DecodeMountField(mount_point) == at) found = device;  // the last one is on top
    }
    unsigned major = 0;
    unsigned minor = 0;
    // When no line matched, `found` is empty, no number is parsed and the same failure is
    // returned.
    if (std::sscanf(found.c_str(), "%u:%u", &major, &minor) != 2) {
        return Failure{"not in the mount table"};
    }
    // A device of "0:57" gives 57, the name of the folder that Abort opens under kConnections.
    return (major << 20) | minor;  // how the kernel numbers its devices
}

}  // namespace

// Mount sets `fd`, `at` and `connection` before the thread starts, and they stay as they are until
// the end. The fields below the mutex are guarded by it once the thread runs, and Holds, Answer
// and their helpers expect the caller to have locked it.
struct StallFuse::Server {
    int fd = -1;
    std::string at;
    unsigned connection = 0;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // a request was held, or the connection ended
    FuseStall stall;
    // Kept in order of arrival, which is the order in which Release answers them.
    std::vector<Request> held;
    bool ended = false;
    std::map<std::uint64_t, Node> nodes;
    // Numbers are not reused, which is why the replies can give generation 1 for each node: the
    // kernel tells nodes apart by number and generation together.
    std::uint64_t next_ino = FUSE_ROOT_ID + 1;

    // Reads requests until the connection ends. The lock is never held while reading, so the
    // test's thread can release or abort while this one waits for the kernel.
    void Serve() {
        // The extra 4096 bytes hold the header and the fixed arguments of a write of full size.
        // The kernel fails a read into a buffer too small for its largest request, and that would
        // end the loop below.
        std::vector<char> buffer(kMaxWrite + 4096);
        for (;;) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            // ENOENT here means that the request was interrupted before it could be handed over,
            // so the next one is awaited. ENODEV, given once the filesystem is gone, falls through
            // to the break.
            if (n < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN)) continue;
            if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) break;  // aborted, unmounted
            Request request;
            std::memcpy(&request.head, buffer.data(), sizeof request.head);
            request.body.assign(buffer.data() + sizeof request.head,
                                static_cast<std::size_t>(n) - sizeof request.head);
            const std::lock_guard lock(mutex);
            // Holding or answering is decided under the lock that Stall and Release also take. A
            // request is therefore either in the list before Release empties it or judged by the
            // new rule afterwards, and cannot be left behind between the two.
            if (Holds(request)) {
                held.push_back(std::move(request));
                changed.notify_all();
            } else {
                Answer(request);
            }
        }
        const std::lock_guard lock(mutex);
        // Set under the same lock that empties `held`, so a waiting WaitUntilStalled wakes up to a
        // finished connection and returns false.
        ended = true;
        held.clear();  // the kernel ended them with the connection
        changed.notify_all();
    }

    bool Holds(const Request& request) const {
        const std::uint32_t op = request.head.opcode;
        if (stall.step == FuseStep::kNone || op == FUSE_FORGET || op == FUSE_BATCH_FORGET ||
            op == FUSE_INTERRUPT) {
            return false;  // never answered anyway; an interrupted held request stays held
        }
        // This includes FUSE_INIT, so with kEverything in force from the start the mount does not
        // even finish its handshake.
        if (stall.step == FuseStep::kEverything) return true;
        if (StepOf(op) != stall.step) return false;
        // A stall without a name holds each request of its step, whatever file it is about.
        if (stall.name.empty()) return true;
        switch (op) {
            case FUSE_LOOKUP:
            case FUSE_UNLINK:
            case FUSE_RMDIR:
                return request.Name(0) == stall.name;
            case FUSE_MKDIR:
                return request.Name(sizeof(fuse_mkdir_in)) == stall.name;
            case FUSE_CREATE:
                return request.Name(sizeof(fuse_create_in)) == stall.name;
            case FUSE_RENAME:
            case FUSE_RENAME2: {
                const std::size_t fixed =
                    op == FUSE_RENAME ? sizeof(fuse_rename_in) : sizeof(fuse_rename2_in);
                // Either name is enough: a stall on "b" holds both a rename of "b" and a rename to
                // "b".
                return request.Name(fixed, 0) == stall.name || request.Name(fixed, 1) == stall.name;
            }
            // Requests such as READ, WRITE and GETATTR carry a node number and no name, so the
            // name the node was last linked under is compared. The root was never linked and has
            // an empty name, so a named stall does not match it.
            default: {
                const auto node = nodes.find(request.head.nodeid);
                return node != nodes.end() && node->second.name == stall.name;
            }
        }
    }

    void Send(const Request& request, int error, const void* data = nullptr,
              std::size_t size = 0) const {
        // The kernel expects a negated errno, so ENOENT goes out as -2, and a length that counts
        // the header too. `unique` ties the reply to its request, which lets held requests be
        // answered late and out of turn.
        fuse_out_header out{static_cast<std::uint32_t>(sizeof out + size), -error,
                            request.head.unique};
        // Header and payload go out in one writev, because /dev/fuse takes each write as one
        // complete reply. The const_cast is there for iovec's type; writev only reads the data.
        iovec parts[] = {{&out, sizeof out}, {const_cast<void*>(data), size}};
        // A request the kernel gave up on (interrupted, aborted) is simply gone.
        (void)writev(fd, parts, size > 0 ? 2 : 1);
    }
    template <typename T>
    void Reply(const Request& request, const T& value) const {
        Send(request, 0, &value, sizeof value);
    }

    static fuse_attr Attr(const Node& node) {
        fuse_attr attr{};
        attr.ino = node.ino;
        attr.size = node.folder() ? 4096 : node.data.size();
        // Rounded up to blocks of 512 bytes: 5 bytes take 1 block, and a folder's 4096 take 8.
        attr.blocks = (attr.size + 511) / 512;
        attr.atime = static_cast<std::uint64_t>(node.atime.tv_sec);
        attr.atimensec = static_cast<std::uint32_t>(node.atime.tv_nsec);
        attr.mtime = static_cast<std::uint64_t>(node.mtime.tv_sec);
        attr.mtimensec = static_cast<std::uint32_t>(node.mtime.tv_nsec);
        attr.ctime = static_cast<std::uint64_t>(node.ctime.tv_sec);
        attr.ctimensec = static_cast<std::uint32_t>(node.ctime.tv_nsec);
        attr.mode = node.mode;
        attr.nlink = node.nlink;
        attr.uid = node.uid;
        attr.gid = node.gid;
        attr.blksize = 4096;
        return attr;
    }
    // Names and attributes are valid for no time at all: every look reaches the server, as the
    // tests need to hold it.
    void ReplyEntry(const Request& request, const Node& node) const {
        fuse_entry_out entry{};
        entry.nodeid = node.ino;
        entry.generation = 1;
        entry.attr = Attr(node);
        Reply(request, entry);
    }
    void ReplyAttr(const Request& request, const Node& node) const {
        fuse_attr_out out{};
        out.attr = Attr(node);
        Reply(request, out);
    }

    Node* Find(std::uint64_t ino) {
        const auto node = nodes.find(ino);
        return node == nodes.end() ? nullptr : &node->second;
    }
    Node* Child(Node& folder, const std::string& name) {
        const auto entry = folder.entries.find(name);
        return entry == folder.entries.end() ? nullptr : Find(entry->second.ino);
    }
    // The new node has no name yet, so the caller has to attach it to a folder before the kernel
    // can find it by a lookup.
    Node& Make(std::uint32_t mode, std::uint32_t uid, std::uint32_t gid) {
        Node& node = nodes[next_ino];
        node.ino = next_ino++;
        node.mode = mode;
        node.nlink = S_ISDIR(mode) ? 2 : 0;  // a file counts its names as they are linked
        node.uid = uid;
        node.gid = gid;
        node.atime = node.mtime = node.ctime = Now();
        return node;
    }
    static void Touch(Node& folder) { folder.mtime = folder.ctime = Now(); }
    // `name` must be free in the folder: overwriting an entry would leave its old cookie in
    // `listing`. The two maps have to change together, as ReadDir takes names from one and looks
    // them up in the other with at(). A subfolder raises the link count of the folder that holds
    // it, for its "..", and not its own.
    void Attach(Node& folder, const std::string& name, Node& node) {
        folder.entries[name] = {node.ino, folder.next_cookie};
        folder.listing[folder.next_cookie++] = name;
        node.name = name;
        node.parent = folder.ino;
        node.ctime = Now();
        if (node.folder()) {
            ++folder.nlink;
        } else {
            ++node.nlink;
        }
        Touch(folder);
    }
    void Detach(Node& folder, const std::string& name, Node& node) {
        // The cookie has to be read before the entry is erased; afterwards operator[] would make a
        // new entry with cookie 0, and the listing would keep the dead name.
        folder.listing.erase(folder.entries[name].cookie);
        folder.entries.erase(name);
        node.ctime = Now();
        if (node.folder()) {
            --folder.nlink;
        } else {
            --node.nlink;
        }
        Touch(folder);
    }

    // The test's own files, before the mount: "a/b/" a folder, "a/b/c" a file.
    void Add(const std::string& path, const std::string& contents, uid_t uid, gid_t gid) {
        Node* folder = &nodes[FUSE_ROOT_ID];
        std::size_t start = 0;
        while (start < path.size()) {
            const std::size_t slash = path.find('/', start);
            // On the last part `slash` is npos, and the count is then larger than what is left, so
            // substr takes the rest of the path.
            const std::string name = path.substr(start, slash - start);
            start = slash == std::string::npos ? path.size() : slash + 1;
            if (name.empty()) continue;
            Node* next = Child(*folder, name);
            // Folders that exist are reused, so "a/b" and "a/c" share one "a". A missing part
            // becomes a folder when a slash follows it and a file when none does.
            if (next == nullptr) {
                next =
                    &Make(slash == std::string::npos ? S_IFREG | 0600 : S_IFDIR | 0700, uid, gid);
                Attach(*folder, name, *next);
            }
            folder = next;
        }
        // A path that ends in a slash stops at a folder, and its contents are ignored. When a file
        // is listed twice, the later contents win.
        if (!folder->folder()) folder->data = contents;
    }

    void Answer(const Request& request);
    void Create(const Request& request, Node& folder, const std::string& name, std::uint32_t mode,
                const std::string& data, bool open);
    void SetAttr(const Request& request, Node& node);
    void ReadDir(const Request& request, const Node& folder);
    void Rename(const Request& request, Node& from, std::uint64_t to_ino, std::size_t fixed,
                std::uint32_t flags);
};

// Sends one reply to the request, apart from the three kinds that return at once. It runs on the
// server's thread for a new request and on the test's thread when Release lets go of a held one.
void StallFuse::Server::Answer(const Request& request) {
    const std::uint32_t op = request.head.opcode;
    if (op == FUSE_FORGET || op == FUSE_BATCH_FORGET || op == FUSE_INTERRUPT) return;
    if (op == FUSE_INIT) {
        const auto in = request.In<fuse_init_in>();
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        // The lower of the two minor versions, so that neither side uses message layouts the other
        // does not know.
        out.minor = std::min<std::uint32_t>(in.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = in.max_readahead;
        // Nothing optional the server does not do; in particular no READDIRPLUS.
        out.flags = in.flags & (FUSE_BIG_WRITES | FUSE_PARALLEL_DIROPS);
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = kMaxWrite;
        out.time_gran = 1;
        Reply(request, out);
        return;
    }
    Node* node = Find(request.head.nodeid);
    if (node == nullptr) return Send(request, ESTALE);
    switch (op) {
        case FUSE_LOOKUP: {
            const Node* child = node->folder() ? Child(*node, request.Name(0)) : nullptr;
            return child == nullptr ? Send(request, ENOENT) : ReplyEntry(request, *child);
        }
        case FUSE_GETATTR:
            return ReplyAttr(request, *node);
        case FUSE_SETATTR:
            return SetAttr(request, *node);
        case FUSE_READLINK:
            if (!S_ISLNK(node->mode)) return Send(request, EINVAL);
            return Send(request, 0, node->data.data(), node->data.size());
        case FUSE_SYMLINK:
            // The body has no fixed part, just two strings: the link's own name and then its
            // target, which is stored as the node's data.
            return Create(request, *node, request.Name(0), S_IFLNK | 0777, request.Name(0, 1),
                          false);
        case FUSE_MKNOD: {
            const auto in = request.In<fuse_mknod_in>();
            // Only regular files and FIFOs can be made this way; devices and sockets get EPERM.
            if (!S_ISREG(in.mode) && !S_ISFIFO(in.mode)) return Send(request, EPERM);
            return Create(request, *node, request.Name(sizeof in), in.mode, "", false);
        }
        case FUSE_MKDIR: {
            const auto in = request.In<fuse_mkdir_in>();
            return Create(request, *node, request.Name(sizeof in), S_IFDIR | (in.mode & 07777), "",
                          false);
        }
        case FUSE_CREATE: {
            const auto in = request.In<fuse_create_in>();
            return Create(request, *node, request.Name(sizeof in), S_IFREG | (in.mode & 07777), "",
                          true);
        }
        case FUSE_UNLINK:
        case FUSE_RMDIR: {
            const std::string name = request.Name(0);
            Node* child = Child(*node, name);
            if (child == nullptr) return Send(request, ENOENT);
            // The checks come before Detach, so a refused removal leaves the folder as it was.
            if (op == FUSE_UNLINK && child->folder()) return Send(request, EISDIR);
            if (op == FUSE_RMDIR && !child->folder()) return Send(request, ENOTDIR);
            if (op == FUSE_RMDIR && !child->entries.empty()) return Send(request, ENOTEMPTY);
            Detach(*node, name, *child);
            // Detach lowered the parent's count and not the folder's own, which would otherwise
            // still read 2 for someone who has the removed folder open.
            if (child->folder()) child->nlink = 0;
            return Send(request, 0);
        }
        case FUSE_RENAME:
            return Rename(request, *node, request.In<fuse_rename_in>().newdir,
                          sizeof(fuse_rename_in), 0);
        case FUSE_RENAME2: {
            const auto in = request.In<fuse_rename2_in>();
            return Rename(request, *node, in.newdir, sizeof in, in.flags);
        }
        case FUSE_LINK: {
            Node* target = Find(request.In<fuse_link_in>().oldnodeid);
            const std::string name = request.Name(sizeof(fuse_link_in));
            if (target == nullptr) return Send(request, ENOENT);
            if (target->folder()) return Send(request, EPERM);
            if (Child(*node, name) != nullptr) return Send(request, EEXIST);
            // Attach also changes the node's `name`, so a named stall on reads or writes of this
            // file follows the new link from here on.
            Attach(*node, name, *target);
            return ReplyEntry(request, *target);
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR:
            if (node->folder() != (op == FUSE_OPENDIR)) {
                return Send(request, node->folder() ? EISDIR : ENOTDIR);
            }
            // The file handle in the reply is 0, as later reads, writes and listings are served
            // from the node number alone.
            return Reply(request, fuse_open_out{});
        case FUSE_READ: {
            const auto in = request.In<fuse_read_in>();
            // With 10 bytes of data, a read of 4096 at offset 8 gets the last 2 bytes. One at
            // offset 20 is moved back to 10 and gets none, which the kernel takes as the end of
            // the file.
            const std::size_t from = std::min<std::size_t>(in.offset, node->data.size());
            const std::size_t size = std::min<std::size_t>(in.size, node->data.size() - from);
            node->atime = Now();
            return Send(request, 0, node->data.data() + from, size);
        }
        case FUSE_WRITE: {
            const auto in = request.In<fuse_write_in>();
            const std::size_t size =
                std::min<std::size_t>(in.size, request.body.size() - sizeof in);
            // A write past the end leaves zeros in the gap, as in a sparse file: 2 bytes at offset
            // 5 of a 3-byte file first grow it to 7, with bytes 3 and 4 zero.
            if (node->data.size() < in.offset + size) node->data.resize(in.offset + size);
            node->data.replace(in.offset, size, request.Data(sizeof in), size);
            node->mtime = node->ctime = Now();
            fuse_write_out out{};
            out.size = static_cast<std::uint32_t>(size);
            return Reply(request, out);
        }
        case FUSE_READDIR:
            return ReadDir(request, *node);
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            // Fixed figures that do not follow the contents: 1048576 blocks of 4096 bytes, so 4
            // GiB, all of them free.
            out.st.blocks = out.st.bfree = out.st.bavail = 1U << 20;
            out.st.files = out.st.ffree = 1U << 20;
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            return Reply(request, out);
        }
        case FUSE_ACCESS:
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
        case FUSE_DESTROY:
            // No data is buffered and no open handles are tracked, so there is nothing to do, but
            // the kernel still expects a reply.
            return Send(request, 0);
        default:
            // Tells the kernel that the server lacks the operation. Requests for extended
            // attributes, for one, end here.
            return Send(request, ENOSYS);
    }
}

// The common end of SYMLINK, MKNOD, MKDIR and CREATE. `data` is a link's target and empty for the
// others, and `open` asks for the longer reply of FUSE_CREATE. The new node belongs to the user
// and group of the calling process, taken from the request's header, and not to those given to
// Mount.
void StallFuse::Server::Create(const Request& request, Node& folder, const std::string& name,
                               std::uint32_t mode, const std::string& data, bool open) {
    if (!folder.folder()) return Send(request, ENOTDIR);
    if (Child(folder, name) != nullptr) return Send(request, EEXIST);
    Node& node = Make(mode, request.head.uid, request.head.gid);
    node.data = data;
    Attach(folder, name, node);
    if (!open) return ReplyEntry(request, node);
    // FUSE_CREATE is a lookup and an open in one, and the kernel reads the two replies back to
    // back, in this order.
    struct {
        fuse_entry_out entry{};
        fuse_open_out open{};
    } out;
    out.entry.nodeid = node.ino;
    out.entry.generation = 1;
    out.entry.attr = Attr(node);
    Reply(request, out);
}

void StallFuse::Server::SetAttr(const Request& request, Node& node) {
    const auto in = request.In<fuse_setattr_in>();
    const timespec now = Now();
    // The size comes first because it is the one change that can be refused; the other attributes
    // are then still untouched. Growing a file this way fills it with zeros.
    if (in.valid & FATTR_SIZE) {
        if (node.folder()) return Send(request, EISDIR);
        node.data.resize(in.size);
        node.mtime = now;
    }
    // The file type stays and only the permission bits are replaced: 0100600 with a requested 0644
    // becomes 0100644.
    if (in.valid & FATTR_MODE) node.mode = (node.mode & S_IFMT) | (in.mode & 07777);
    if (in.valid & FATTR_UID) node.uid = in.uid;
    if (in.valid & FATTR_GID) node.gid = in.gid;
    const auto time = [&](std::uint64_t seconds, std::uint32_t nanoseconds, bool to_now) {
        return to_now ? now
                      : timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
    };
    if (in.valid & FATTR_ATIME) {
        node.atime = time(in.atime, in.atimensec, (in.valid & FATTR_ATIME_NOW) != 0);
    }
    if (in.valid & FATTR_MTIME) {
        node.mtime = time(in.mtime, in.mtimensec, (in.valid & FATTR_MTIME_NOW) != 0);
    }
    // A change of attributes counts as a change of the node, so ctime moves to now unless the
    // kernel sent a value for it.
    node.ctime = (in.valid & FATTR_CTIME) ? time(in.ctime, in.ctimensec, false) : now;
    ReplyAttr(request, node);
}

void StallFuse::Server::ReadDir(const Request& request, const Node& folder) {
    const auto in = request.In<fuse_read_in>();
    std::string out;
    const auto add = [&](std::uint64_t cookie, const std::string& name, const Node& node) {
        // Each record is padded to a multiple of 8 bytes: a name of 3 characters after the 24
        // bytes before it makes 27, rounded up to 32. The resize below fills the padding with
        // zeros.
        const std::size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + name.size());
        // A record goes in whole or not at all. Once one does not fit, the listing stops, and the
        // kernel comes back with the cookie of the last record it got.
        if (out.size() + size > in.size) return false;
        fuse_dirent entry{};
        entry.ino = node.ino;
        entry.off = cookie;
        entry.namelen = static_cast<std::uint32_t>(name.size());
        // The type bits of the mode, shifted down, are the DT_ values: 0040000 gives 4 (DT_DIR)
        // and 0100000 gives 8 (DT_REG).
        entry.type = (node.mode & S_IFMT) >> 12;
        const std::size_t start = out.size();
        out.resize(start + size, '\0');
        std::memcpy(&out[start], &entry, FUSE_NAME_OFFSET);
        std::memcpy(&out[start + FUSE_NAME_OFFSET], name.data(), name.size());
        return true;
    };
    bool room = true;
    if (in.offset < 1) room = add(1, ".", folder);
    if (room && in.offset < 2) room = add(2, "..", nodes.at(folder.parent));
    // Offset 0 begins with ".", offset 1 goes on with "..", and offset 5 starts at the first
    // cookie above 5, even when the entry with cookie 5 has been removed since. When nothing is
    // left the reply is empty, which ends the listing.
    for (auto it = folder.listing.upper_bound(in.offset); room && it != folder.listing.end();
         ++it) {
        room = add(it->first, it->second, nodes.at(folder.entries.at(it->second).ino));
    }
    Send(request, 0, out.data(), out.size());
}

void StallFuse::Server::Rename(const Request& request, Node& from, std::uint64_t to_ino,
                               std::size_t fixed, std::uint32_t flags) {
    const std::string name = request.Name(fixed, 0);
    const std::string new_name = request.Name(fixed, 1);
    Node* to = Find(to_ino);
    Node* node = Child(from, name);
    if (to == nullptr || node == nullptr) return Send(request, ENOENT);
    if ((flags & ~static_cast<std::uint32_t>(RENAME_NOREPLACE)) != 0) {
        return Send(request, EINVAL);  // exchange and whiteouts are not needed by the tests
    }
    if (Node* existing = Child(*to, new_name); existing != nullptr) {
        if (flags & RENAME_NOREPLACE) return Send(request, EEXIST);
        // Both names lead to the same file, and rename(2) then succeeds and leaves both in place.
        if (existing == node) return Send(request, 0);
        if (node->folder() && !existing->folder()) return Send(request, ENOTDIR);
        if (!node->folder() && existing->folder()) return Send(request, EISDIR);
        // A file has no entries, so this can only refuse a folder that still holds something.
        if (!existing->entries.empty()) return Send(request, ENOTEMPTY);
        // The old target has to go first, because Attach needs the name to be free. The checks
        // that can fail are done by now, so a refused rename changes neither folder.
        Detach(*to, new_name, *existing);
        if (existing->folder()) existing->nlink = 0;
    }
    Detach(from, name, *node);
    Attach(*to, new_name, *node);
    Send(request, 0);
}

StallFuse::StallFuse(std::unique_ptr<Server> server) : server_(std::move(server)) {}

// On failure it returns null with the reason in `why`, having closed the device and undone the
// mount if they were made. The nodes are filled without the lock, as no other thread exists for
// this server yet.
std::unique_ptr<StallFuse> StallFuse::Mount(
    const std::string& at, const std::vector<std::pair<std::string, std::string>>& files,
    FuseStall stall, uid_t uid, gid_t gid, std::string& why) {
    auto server = std::make_unique<Server>();
    char real[PATH_MAX];
    // The mount table lists resolved paths, so ConnectionOf needs one to compare with. It is
    // resolved before the mount, since walking the path afterwards could wait for a server that is
    // not running yet.
    if (realpath(at.c_str(), real) == nullptr) {
        why = ErrnoText(at);
        return nullptr;
    }
    server->at = real;
    // Made by hand and not with Make, because the kernel expects the root under the fixed number
    // FUSE_ROOT_ID.
    Node& root = server->nodes[FUSE_ROOT_ID];
    root.ino = FUSE_ROOT_ID;
    root.mode = S_IFDIR | 0755;
    root.nlink = 2;
    root.uid = uid;
    root.gid = gid;
    root.atime = root.mtime = root.ctime = Now();
    for (const auto& [path, contents] : files) server->Add(path, contents, uid, gid);
    // In place before the thread starts, so the rule applies from the kernel's first request on.
    server->stall = std::move(stall);

    // O_CLOEXEC keeps programs the test starts from inheriting the device, as a copy left open in
    // one of them would keep the connection alive after the close here.
    server->fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (server->fd < 0) {
        why = ErrnoText("open /dev/fuse");
        return nullptr;
    }
    // allow_other: the engine may look from a process of another user; default_permissions: the
    // kernel checks the modes, as on a disk.
    const std::string options = "fd=" + std::to_string(server->fd) +
                                ",rootmode=40000,user_id=" + std::to_string(geteuid()) +
                                ",group_id=" + std::to_string(getegid()) +
                                ",default_permissions,allow_other";
    // The kernel only queues FUSE_INIT here and does not wait for its answer, so the thread that
    // reads it can start later.
    if (mount("kelvary-stall", real, "fuse.kelvary-stall", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        why = ErrnoText("mount a FUSE filesystem on " + server->at);
        (void)close(server->fd);
        return nullptr;
    }
    const Result<unsigned> connection = ConnectionOf(server->at);
    if (!connection) {
        why = "the FUSE mount on " + server->at + " is " + connection.reason();
        (void)umount2(real, MNT_DETACH);  // its server has not read the kernel's first request
        (void)close(server->fd);
        return nullptr;
    }
    server->connection = connection.value();
    // The raw pointer stays good because moving the unique_ptr does not move the Server, and the
    // destructor joins the thread before the Server is freed.
    server->thread = std::thread([raw = server.get()] { raw->Serve(); });
    return std::unique_ptr<StallFuse>(new StallFuse(std::move(server)));
}

// The lock is let go before Abort, which takes it itself. The device is closed last, after the
// join, because until then Serve may still be reading from that descriptor.
StallFuse::~StallFuse() {
    bool ended = false;
    {
        const std::lock_guard lock(server_->mutex);
        ended = server_->ended;
    }
    if (!ended) (void)Abort();
    (void)umount2(server_->at.c_str(), MNT_DETACH);
    server_->thread.join();
    (void)close(server_->fd);
}

// Applies to requests read from now on; those already held stay held until Release or Abort.
void StallFuse::Stall(FuseStall stall) {
    const std::lock_guard lock(server_->mutex);
    server_->stall = std::move(stall);
}

int StallFuse::stalled() const {
    const std::lock_guard lock(server_->mutex);
    return static_cast<int>(server_->held.size());
}

// Blocks without a time limit until a request is held. The end of the connection also wakes it,
// and it then returns false, as no request can come any more.
bool StallFuse::WaitUntilStalled() const {
    std::unique_lock lock(server_->mutex);
    server_->changed.wait(lock, [this] { return !server_->held.empty() || server_->ended; });
    return !server_->held.empty();
}

// The stall is lifted first, so requests that arrive next are answered at once. Held ones are
// answered from the nodes as they are now: a held lookup of a file that was unlinked meanwhile
// gets ENOENT.
void StallFuse::Release() {
    const std::lock_guard lock(server_->mutex);
    server_->stall = {};
    for (const Request& request : server_->held) server_->Answer(request);
    server_->held.clear();
}

// Returns an empty string once the connection is aborted, else the reason. Callers blocked on the
// mount then get an error instead of an answer.
std::string StallFuse::Abort() {
    const std::string folder = kConnections + ("/" + std::to_string(server_->connection));
    // The connections are listed only where fusectl is mounted; here that is the test's own
    // mount namespace.
    if (access(folder.c_str(), F_OK) != 0) {
        (void)mount("fusectl", kConnections, "fusectl", 0, nullptr);
    }
    const int abort = open((folder + "/abort").c_str(), O_WRONLY | O_CLOEXEC);
    std::string why = abort < 0 ? ErrnoText("open " + folder + "/abort") : std::string();
    if (abort >= 0 && write(abort, "1", 1) != 1) why = ErrnoText("abort " + folder);
    if (abort >= 0) (void)close(abort);
    // A forced unmount starts by aborting the connection, even when the mount is busy.
    if (!why.empty() && (umount2(server_->at.c_str(), MNT_FORCE) == 0 || errno == EBUSY)) {
        why.clear();
    }
    // The lock is taken just for this and not during the system calls above, so the server's
    // thread can run while the connection is being ended.
    if (why.empty()) {
        const std::lock_guard lock(server_->mutex);
        server_->held.clear();  // the kernel has ended them
    }
    return why;
}

// Reads the nodes directly and not through the mount, so it works while requests are held and
// after the connection has ended.
std::vector<std::string> StallFuse::Names(const std::string& folder) const {
    const std::lock_guard lock(server_->mutex);
    Node* node = server_->Find(FUSE_ROOT_ID);
    std::istringstream parts(folder);
    // Empty parts are skipped, so "" means the root and "a//b" is the same as "a/b".
    for (std::string name; node != nullptr && std::getline(parts, name, '/');) {
        if (!name.empty()) node = server_->Child(*node, name);
    }
    std::vector<std::string> names;
    // An unknown folder gives an empty list, just as an empty folder or a file does. The names
    // come out in the map's order, sorted by bytes, not in the order of the listing.
    if (node != nullptr) {
        for (const auto& entry : node->entries) names.push_back(entry.first);
    }
    return names;
}

}  // namespace kelvary::testing
