// SPDX-License-Identifier: BSD-2-Clause
// The primitives of the in-place rewrite on POSIX systems: the only code of the repair that
// calls the system there.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "crlscan/repair/replacesystem.h"
#include "native/writeall.h"

namespace crlscan {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A temporary name stays below the longest name a folder entry may have.
constexpr std::size_t longestName = 255;
constexpr const char* tempSuffix = ".crlscan-XXXXXX";

std::string reason(int error) {
    return std::strerror(error);
}

std::string reason(const char* doing, int error) {
    return std::string(doing) + ": " + std::strerror(error);
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// The next block of up to `most` bytes, or 0 at the end; nullopt with errno on a failed read.
std::optional<std::size_t> readBlock(int fd, Bytes& block, std::size_t most) {
    ssize_t got = 0;
    do {
        got = read(fd, block.data(), std::min(most, block.size()));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    return static_cast<std::size_t>(got);
}

bool writeAll(int fd, const Bytes& bytes) {
    const int error = native::writeWhole(fd, bytes);
    if (error == 0) return true;
    errno = error;
    return false;
}

bool flush(int fd) {
    int result = 0;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// The owner and group of `original` on the new file, while it grants nobody anything. Only
// root may give a file away; anyone else keeps the group where allowed and otherwise owns the
// new file, as any program that writes a new copy does.
std::string copyOwnership(int fd, const struct stat& original) {
    if (geteuid() == 0) {
        if (fchown(fd, original.st_uid, original.st_gid) != 0) return reason("cannot keep the owner", errno);
        return {};
    }
    struct stat created {};
    // EPERM: not a group of this user's; the new file keeps the user's group and loses any
    // set-group-ID bit below. Any other failure is trouble with the file itself.
    if (fstat(fd, &created) == 0 && created.st_gid != original.st_gid &&
        fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0 && errno != EPERM) {
        return reason("cannot keep the group", errno);
    }
    return {};
}

// The permission bits of `original` on the new file. A set-user-ID or set-group-ID bit is kept
// only with the owner or group it was set for: on a file of this user's it would run with
// rights its owner never gave. Under SetId::Later they wait for the last byte, since a write by
// anyone but root clears them.
enum class SetId : std::uint8_t { Later, Now };

std::string copyMode(int fd, const struct stat& original, SetId setId) {
    struct stat created {};
    if (fstat(fd, &created) != 0) return reason("cannot keep the permissions", errno);
    mode_t mode = original.st_mode & 07777;
    if (created.st_uid != original.st_uid || setId == SetId::Later) mode &= ~static_cast<mode_t>(S_ISUID);
    if (created.st_gid != original.st_gid || setId == SetId::Later) mode &= ~static_cast<mode_t>(S_ISGID);
    if (fchmod(fd, mode) != 0) return reason("cannot keep the permissions", errno);
    return {};
}

#ifdef __linux__
constexpr const char* aclName = "system.posix_acl_access";

// The names of the file's extended attributes, each ended by a NUL; false with errno.
bool attributeNames(int fd, std::vector<char>& names) {
    for (;;) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) return false;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: one was added meanwhile; ask again
    }
}

bool attributeValue(int fd, const char* name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}
#endif

// The access control list of the file on the new one, exactly: none where it has none, since
// the folder's default list gave the new file one that may let in others. Before the mode,
// which would open what that default list holds.
std::string copyAcl(int from, int to) {
#ifdef __linux__
    std::vector<char> value;
    if (attributeValue(from, aclName, value)) {
        if (fsetxattr(to, aclName, value.data(), value.size(), 0) == 0) return {};
    } else if (errno == ENODATA || errno == ENOTSUP) {
        if (fremovexattr(to, aclName) == 0 || errno == ENODATA || errno == ENOTSUP) return {};
    }
    return reason("cannot keep its access control list", errno);
#else
    (void)from;
    (void)to;
    return {};
#endif
}

// The other extended attributes of the file on the new one, once the mode lets this user write
// them: what this user may set (a security label, file capabilities as root). A name this user
// may not set is left, as a copy made by hand would.
std::string copyAttributes(int from, int to) {
#ifdef __linux__
    std::vector<char> names;
    if (!attributeNames(from, names)) {
        if (errno == ENOTSUP) return {};
        return reason("cannot read its extended attributes", errno);
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (std::strcmp(name, aclName) == 0) continue;  // copyAcl's
        if (attributeValue(from, name, value)) (void)fsetxattr(to, name, value.data(), value.size(), 0);
    }
#else
    (void)from;
    (void)to;
#endif
    return {};
}

// File capabilities, which a write to the file removes, set again after the last byte.
std::string copyCapabilities(int from, int to) {
#ifdef __linux__
    constexpr const char* capabilities = "security.capability";
    std::vector<char> value;
    if (attributeValue(from, capabilities, value)) {
        (void)fsetxattr(to, capabilities, value.data(), value.size(), 0);  // root's alone, as above
    }
#else
    (void)from;
    (void)to;
#endif
    return {};
}

bool sameVersion(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The temporary file's name within the file's folder: hidden, its end drawn by createUnreachable.
std::string tempPattern(const std::string& name) {
    const std::size_t room = longestName - 1 - std::strlen(tempSuffix);
    return "." + name.substr(0, room) + tempSuffix;
}

// The temporary files a deadly signal must not leave behind, as git's tempfile.c keeps them: a
// list that only grows, each entry reused, so that the handler reads nothing that is freed or
// being rewritten. An entry is Armed while its file exists; the handler takes it to Removing
// before it reads the path, and only an Armed entry can be let go, so the two never meet.
enum class EntryState : int { Free, Claimed, Armed, Removing };

struct TempEntry {
    std::atomic<EntryState> state{EntryState::Claimed};
    int folder = -1;   // the open folder the file is in, which stays open while it is Armed
    std::string path;  // its name there; both read by the handler only while Armed
    TempEntry* next = nullptr;
};

std::atomic<TempEntry*> tempEntries{nullptr};

// The signals that end a run by default: an interrupt, a closed terminal, a reader gone.
constexpr int deadlySignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM};

void removeTemporariesAndDie(int signal) {
    for (TempEntry* entry = tempEntries.load(); entry != nullptr; entry = entry->next) {
        EntryState armed = EntryState::Armed;
        if (entry->state.compare_exchange_strong(armed, EntryState::Removing)) {
            unlinkat(entry->folder, entry->path.c_str(), 0);
        }
    }
    // The signal again with its default action, which ends the process once this returns.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
}

// Once per process, before the first temporary file. A signal ignored or handled by someone
// else is left so.
void watchDeadlySignals() {
    static const bool watched = [] {
        for (const int signal : deadlySignals) {
            struct sigaction old {};
            if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction removing {};
            removing.sa_handler = removeTemporariesAndDie;
            sigfillset(&removing.sa_mask);
            sigaction(signal, &removing, nullptr);
        }
        return true;
    }();
    (void)watched;
}

// A free entry, or a new one at the list's head, claimed for this thread.
TempEntry& claimEntry() {
    for (TempEntry* entry = tempEntries.load(); entry != nullptr; entry = entry->next) {
        EntryState free = EntryState::Free;
        if (entry->state.compare_exchange_strong(free, EntryState::Claimed)) return *entry;
    }
    auto* entry = new TempEntry;  // kept for the process's life: the handler may walk to it
    entry->next = tempEntries.load();
    while (!tempEntries.compare_exchange_weak(entry->next, entry)) {
    }
    return *entry;
}

// Let go once the file is gone or renamed; an entry the handler holds stays its.
void releaseEntry(TempEntry& entry) {
    EntryState armed = EntryState::Armed;
    entry.state.compare_exchange_strong(armed, EntryState::Free);
}

// The folder as the system names it now, for messages: through /proc where there is one.
std::string folderName(const OpenFolder& folder) {
    std::string name(4096, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(folder.handle);
    const ssize_t got = readlink(link.c_str(), name.data(), name.size());
    if (got <= 0 || static_cast<std::size_t>(got) == name.size()) return folder.path;
    name.resize(static_cast<std::size_t>(got));
    return name;
}

// The end of a temporary name: six characters of the portable file name set, drawn afresh for
// each try, so that another user cannot take this run's name before it does.
void drawNameEnd(std::string& path) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (std::size_t at = path.size() - 6; at < path.size(); ++at) path[at] = letters[pick(random)];
}

// Creates the file `name` ends in XXXXXX for in `folder`, with no permission bits at all: until
// it is given the old file's, only this descriptor reaches its bytes (a folder's default access
// list is masked off too). Another name is drawn while one is taken. The descriptor, or -1 with
// errno.
int createUnreachable(int folder, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        drawNameEnd(name);
        const int fd =
            openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// An append-only folder (chattr +a) takes a new name but lets none go: the rename would fail
// and the temporary file could not be removed again. Told before anything is made.
bool folderLetsGo(int folder, std::string& error) {
#ifdef __linux__
    int flags = 0;
    if (ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0) {
        error = reason("cannot replace the file", EPERM) + " (its folder is append-only)";
        return false;
    }
#else
    (void)folder;
    (void)error;
#endif
    return true;
}

// SIGIO, which tells a lease holder that its lease is being broken, ends a process by default:
// ignored once, so that leases can be taken, unless someone else handles it. The lease itself
// says that it was broken; no signal is needed.
bool leasesUsable() {
#ifdef F_SETLEASE
    static const bool usable = [] {
        struct sigaction old {};
        if (sigaction(SIGIO, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0) return false;
        if (old.sa_handler == SIG_IGN) return true;
        if (old.sa_handler != SIG_DFL) return false;
        struct sigaction ignoring {};
        ignoring.sa_handler = SIG_IGN;
        return sigaction(SIGIO, &ignoring, nullptr) == 0;
    }();
    return usable;
#else
    return false;
#endif
}

// Whether the file may have holes: fewer bytes stored than it holds. A dense file is never asked.
bool mayHaveHoles(const struct stat& info) {
    return info.st_blocks < (info.st_size + 511) / 512;
}

bool stillNamed(const OriginalFile& file, struct stat& named);

}  // namespace

struct OriginalFile {
    int in = -1;    // the descriptor that was checked, which its caller closes
    Folder folder;  // holds `name`, which leads to the file
    int dir = -1;   // the folder's descriptor
    std::string name;
    struct stat info {};  // when opened: what is carried over, and what tells another's change
    off_t dataEnd = -1;   // where the stretch of data skipHole found ends; -1: not asked
    bool leased = false;  // watchForWriters took a read lease
};

namespace {

// Whether another program opened the file for writing since the lease was taken: its open
// waits until the lease is let go, which it is at once, and the rewrite is then given up as if
// the file had changed, since the change may come at any moment.
bool openedForWriting(const OriginalFile& file) {
#ifdef F_SETLEASE
    if (!file.leased || fcntl(file.in, F_GETLEASE) == F_RDLCK) return false;
    (void)fcntl(file.in, F_SETLEASE, F_UNLCK);
    return true;
#else
    (void)file;
    return false;
#endif
}

}  // namespace

struct TemporaryFile {
    Descriptor out;
    int dir = -1;
    std::string path;         // in `dir`
    std::string folderShown;  // `dir` for messages
    bool created = false;     // the name is this run's, and stays so until the rename
    TempEntry* entry = nullptr;
};

void CloseFile::operator()(OriginalFile* file) const {
    delete file;
}

// Removed before the entry is let go: a signal between the two finds no file, never a file left.
void CloseFile::operator()(TemporaryFile* file) const {
    if (file->created) unlinkat(file->dir, file->path.c_str(), 0);
    if (file->entry != nullptr) releaseEntry(*file->entry);
    delete file;
}

Original openOriginal(const RepairTarget& target, std::string& error) {
    Original file(new OriginalFile);
    file->in = static_cast<int>(target.file->handle);
    file->folder = target.folder;
    file->dir = static_cast<int>(target.folder->handle);
    file->name = target.name;
    if (fstat(file->in, &file->info) != 0) {
        error = reason(errno);
        return nullptr;
    }
    if (S_ISDIR(file->info.st_mode)) {
        error = reason(EISDIR);
        return nullptr;
    }
    if (!S_ISREG(file->info.st_mode)) {
        error = "not a regular file; not rewritten";
        return nullptr;
    }
    // The name must lead to the file that was checked: a file put in its place since is
    // another's, and is not rewritten.
    struct stat named {};
    if (!stillNamed(*file, named) || named.st_dev != file->info.st_dev || named.st_ino != file->info.st_ino) {
        error = "changed while being repaired; not rewritten";
        return nullptr;
    }
    if (lseek(file->in, 0, SEEK_SET) != 0) {
        error = reason("cannot read the file again", errno);
        return nullptr;
    }
    (void)posix_fadvise(file->in, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

// The lease is this user's to take where it owns the file (or has CAP_LEASE); elsewhere, or on
// a file system without leases, the comparisons of releaseUnchanged and keptEveryChange stand
// alone. EAGAIN: someone has the file open for writing.
bool watchForWriters(OriginalFile& file, std::string& error) {
#ifdef F_SETLEASE
    if (!leasesUsable()) return true;
    if (fcntl(file.in, F_SETLEASE, F_RDLCK) == 0) {
        file.leased = true;
        return true;
    }
    if (errno != EAGAIN) return true;
    error = "open for writing by another program; not rewritten";
    return false;
#else
    (void)file;
    (void)error;
    return true;
#endif
}

std::uint64_t linkCount(const OriginalFile& file) {
    return file.info.st_nlink;
}

// Fails once another program opened the file for writing (the lease says so). Reads not past
// the data skipHole found, so that the zeros of the hole after it are not read as data.
std::optional<std::size_t> readOriginal(OriginalFile& file, Bytes& block, std::string& error) {
    if (openedForWriting(file)) {
        error = "changed while being repaired; not rewritten";
        return std::nullopt;
    }
    std::size_t most = block.size();
    if (const off_t at = file.dataEnd >= 0 ? lseek(file.in, 0, SEEK_CUR) : -1; at >= 0 && file.dataEnd > at) {
        most = static_cast<std::size_t>(std::min<off_t>(file.dataEnd - at, static_cast<off_t>(most)));
    }
    const std::optional<std::size_t> got = readBlock(file.in, block, most);
    if (!got) error = reason("read error", errno);
    return got;
}

bool rewindOriginal(OriginalFile& file, std::string& error) {
    file.dataEnd = -1;
    if (lseek(file.in, 0, SEEK_SET) == 0) return true;
    error = reason("cannot read the file again", errno);
    return false;
}

bool mayReplace(const OriginalFile& file, std::string& error) {
    if (faccessat(file.dir, file.name.c_str(), W_OK, AT_EACCESS) == 0) return true;
    error = reason(errno);
    return false;
}

Temporary createTemporary(const OriginalFile& original, std::string& error) {
    if (!folderLetsGo(original.dir, error)) return nullptr;
    watchDeadlySignals();
    Temporary temp(new TemporaryFile);
    TempEntry& entry = claimEntry();
    // Its name is known only once the file exists: drawn straight into the entry.
    entry.folder = original.dir;
    entry.path = tempPattern(original.name);
    temp->out.fd = createUnreachable(original.dir, entry.path);
    if (temp->out.fd < 0) {
        const int failure = errno;  // before the message's allocation
        entry.state.store(EntryState::Free);
        error =
            reason(("cannot create a temporary file in " + folderName(*original.folder)).c_str(), failure);
        return nullptr;
    }
    temp->dir = original.dir;
    temp->folderShown = folderName(*original.folder);
    entry.state.store(EntryState::Armed);
    temp->path = entry.path;
    temp->entry = &entry;
    temp->created = true;
    return temp;
}

// In this order: the owner while no bit grants anything, the access list while none does, then
// the mode, which lets this user set the other attributes.
bool guardTemporary(const OriginalFile& original, TemporaryFile& temp, std::string& error) {
    error = copyOwnership(temp.out.fd, original.info);
    if (error.empty()) error = copyAcl(original.in, temp.out.fd);
    if (error.empty()) error = copyMode(temp.out.fd, original.info, SetId::Later);
    if (error.empty()) error = copyAttributes(original.in, temp.out.fd);
    return error.empty();
}

bool writeTemporary(TemporaryFile& temp, const Bytes& bytes, std::string& error) {
    if (writeAll(temp.out.fd, bytes)) return true;
    error = reason("cannot write the repaired copy", errno);
    return false;
}

std::uint64_t skipHole(OriginalFile& original) {
    if (!mayHaveHoles(original.info)) return 0;
    const int fd = original.in;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at >= original.info.st_size) return 0;
    off_t data = lseek(fd, at, SEEK_DATA);
    // ENXIO: no data after here, a hole to the end. Anything else (a system without holes):
    // read on from where the reading was.
    if (data < 0) data = errno == ENXIO ? original.info.st_size : at;
    original.dataEnd = data < original.info.st_size ? lseek(fd, data, SEEK_HOLE) : -1;
    if (lseek(fd, data, SEEK_SET) != data) {
        lseek(fd, at, SEEK_SET);
        return 0;
    }
    return static_cast<std::uint64_t>(data - at);
}

// Moved past, and the file made that long: a hole at its end is part of it too.
bool writeHole(TemporaryFile& temp, std::uint64_t length, std::string& error) {
    const off_t end = lseek(temp.out.fd, static_cast<off_t>(length), SEEK_CUR);
    if (end >= 0 && ftruncate(temp.out.fd, end) == 0) return true;
    error = reason("cannot write the repaired copy", errno);
    return false;
}

bool finishTemporary(const OriginalFile& original, TemporaryFile& temp, std::string& error) {
    if ((original.info.st_mode & (S_ISUID | S_ISGID)) != 0) {
        error = copyMode(temp.out.fd, original.info, SetId::Now);
    }
    if (error.empty()) error = copyCapabilities(original.in, temp.out.fd);
    return error.empty();
}

bool closeTemporary(TemporaryFile& temp, std::string& error) {
    if (!flush(temp.out.fd)) {
        error = reason("cannot write the repaired copy", errno);
        return false;
    }
    const int fd = temp.out.fd;
    temp.out.fd = -1;
    if (close(fd) == 0) return true;
    error = reason("cannot write the repaired copy", errno);
    return false;
}

bool releaseUnchanged(OriginalFile& original, std::string& error) {
    struct stat now {};
    struct stat named {};
    if (!openedForWriting(original) && fstat(original.in, &now) == 0 && sameVersion(now, original.info) &&
        stillNamed(original, named) && sameVersion(named, original.info)) {
        return true;
    }
    error = "changed while being repaired; not rewritten";
    return false;
}

bool moveIntoPlace(TemporaryFile& temp, const OriginalFile& original, std::string& error) {
    if (renameat(temp.dir, temp.path.c_str(), original.dir, original.name.c_str()) != 0) {
        error = reason("cannot replace the file", errno);
        return false;
    }
    temp.created = false;
    releaseEntry(*temp.entry);
    temp.entry = nullptr;
    return true;
}

void discardTemporary(TemporaryFile& temp, std::string& error) {
    if (!temp.created) return;
    if (unlinkat(temp.dir, temp.path.c_str(), 0) != 0 && errno != ENOENT) {
        const int failure = errno;  // before the message's allocation
        const std::string shown = temp.folderShown + "/" + temp.path;
        error += "; " + reason(("cannot remove the temporary file " + shown).c_str(), failure);
    }
    temp.created = false;
    releaseEntry(*temp.entry);
    temp.entry = nullptr;
}

// A change made through a descriptor opened before the rename went to the old file, which has
// no name now. The change time is not compared: the rename itself changed it. A writer whose
// open the lease held up till now writes there too.
bool keptEveryChange(const OriginalFile& original, std::string& error) {
    if (openedForWriting(original)) {
        error =
            "rewritten, but another program opened the old file for writing meanwhile: what it writes "
            "there is not in the new file";
        return false;
    }
    struct stat now {};
    if (fstat(original.in, &now) != 0) return true;  // nothing to tell either way
    const struct stat& then = original.info;
    if (now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == then.st_mtim.tv_nsec) {
        return true;
    }
    error =
        "rewritten, but another program changed the old file meanwhile: its change is not in the new file";
    return false;
}

// The rename is on disk only once the folder is.
bool flushMove(const OriginalFile& original, std::string& error) {
    // Some file systems cannot flush a folder and say so; theirs is on disk already.
    if (!flush(original.dir) && errno != EINVAL && errno != EROFS) {
        error = reason("rewritten, but cannot flush its folder", errno);
        return false;
    }
    return true;
}

namespace {

// What the name leads to now, a link not followed.
bool stillNamed(const OriginalFile& file, struct stat& named) {
    return fstatat(file.dir, file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

}  // namespace crlscan
