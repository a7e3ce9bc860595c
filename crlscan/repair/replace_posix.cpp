// SPDX-License-Identifier: BSD-2-Clause
// The in-place rewrite on POSIX systems: the only code of the repair that calls the system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "crlscan/repair/repairpasses.h"
#include "crlscan/repair/replace.h"
#include "native/writeall.h"

namespace crlscan {

using engine::CheckTable;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Large enough that the system calls cost little beside the repair, small enough to stay in
// the processor's caches with the repaired copy beside it.
constexpr std::size_t blockSize = 256 * 1024;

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

// The temporary file goes on every way out, an exception's too, unless it took the file's place.
struct TempFile {
    std::string path;
    bool renamed = false;
    ~TempFile() {
        if (!path.empty() && !renamed) unlink(path.c_str());
    }
};

// The next block, or 0 at the end; nullopt with errno on a failed read.
std::optional<std::size_t> readBlock(int fd, Bytes& block) {
    ssize_t got = 0;
    do {
        got = read(fd, block.data(), block.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    return static_cast<std::size_t>(got);
}

bool writeAll(int fd, const Bytes& bytes) {
    const native::WriteAllResult result = native::writeAll(
        bytes, [fd](std::span<const std::uint8_t> rest) { return native::writeToDescriptor(fd, rest); });
    switch (result.outcome) {
        case native::WriteOutcome::Written: return true;
        case native::WriteOutcome::Refused: errno = result.error; break;
        // Nothing taken and no reason given: no room, as far as can be told.
        case native::WriteOutcome::NothingTaken: errno = ENOSPC; break;
    }
    return false;
}

bool flush(int fd) {
    int result = 0;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether the repair would change any byte, read up to the first change only.
bool wouldChange(int fd, FixPolicy policy, const CheckTable& table, Bytes& block, Bytes& scratch,
                 std::string& error) {
    bool changed = false;
    const auto read = [fd](Bytes& into) { return readBlock(fd, into); };
    if (findChange(policy, table, read, block, scratch, changed) != PassOutcome::Done) {
        error = reason("read error", errno);
    }
    return changed;
}

// Writes the repaired bytes of the whole of `in` to `out`; the reason on failure.
std::string writeRepairedCopy(int in, int out, FixPolicy policy, const CheckTable& table, Bytes& block,
                              Bytes& repaired) {
    if (lseek(in, 0, SEEK_SET) != 0) return reason("cannot read the file again", errno);
    const auto read = [in](Bytes& into) { return readBlock(in, into); };
    const auto write = [out](const Bytes& bytes) { return writeAll(out, bytes); };
    switch (writeRepaired(policy, table, read, write, block, repaired)) {
        case PassOutcome::Done: return {};
        case PassOutcome::ReadFailed: return reason("read error", errno);
        case PassOutcome::WriteFailed: return reason("cannot write the repaired copy", errno);
    }
    return {};
}

// The owner, group and permission bits of `original` on the new file, once its bytes are
// written (a write would clear set-ID bits again). Only root may give a file away; anyone else
// keeps the group where allowed and otherwise owns the new file, as any program that writes a
// new copy does. A set-user-ID or set-group-ID bit is kept only with the owner or group it was
// set for: on a file of this user's it would run with rights its owner never gave.
std::string copyOwnership(int fd, const struct stat& original) {
    if (geteuid() == 0) {
        if (fchown(fd, original.st_uid, original.st_gid) != 0) return reason("cannot keep the owner", errno);
    } else {
        struct stat created {};
        // EPERM: not a group of this user's; the new file keeps the user's group and loses
        // any set-group-ID bit below. Any other failure is trouble with the file itself.
        if (fstat(fd, &created) == 0 && created.st_gid != original.st_gid &&
            fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0 && errno != EPERM) {
            return reason("cannot keep the group", errno);
        }
    }
    struct stat created {};
    if (fstat(fd, &created) != 0) return reason("cannot keep the permissions", errno);
    mode_t mode = original.st_mode & 07777;
    if (created.st_uid != original.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (created.st_gid != original.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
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

// The extended attributes of the file on the new one, after its mode: the access control list
// above all, which must not be lost, and what else this user may set (a security label, file
// capabilities as root). A name this user may not set is left, as a copy made by hand would.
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
        const bool acl = std::strcmp(name, aclName) == 0;
        if (!attributeValue(from, name, value) || fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
            if (acl) return reason("cannot keep its access control list", errno);
        }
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

// The temporary file's name: hidden, beside the file, its end made unique by mkostemp.
std::string tempPattern(const std::string& folder, const std::string& name) {
    const std::size_t room = longestName - 1 - std::strlen(tempSuffix);
    return folder + "/." + name.substr(0, room) + tempSuffix;
}

// From the temporary file's creation to the rename.
std::string replaceFrom(int in, const struct stat& original, const std::string& target,
                        const std::string& folder, const std::string& name, FixPolicy policy,
                        const CheckTable& table, Bytes& block, Bytes& repaired) {
    std::string pattern = tempPattern(folder, name);
    Descriptor out{mkostemp(pattern.data(), O_CLOEXEC)};
    if (out.fd < 0) {
        const int error = errno;
        return reason(("cannot create a temporary file in " + folder).c_str(), error);
    }
    TempFile temp{pattern};
    std::string error = writeRepairedCopy(in, out.fd, policy, table, block, repaired);
    if (error.empty()) error = copyOwnership(out.fd, original);
    if (error.empty()) error = copyAttributes(in, out.fd);
    if (error.empty() && !flush(out.fd)) error = reason("cannot write the repaired copy", errno);
    if (error.empty()) {
        const int fd = out.fd;
        out.fd = -1;
        if (close(fd) != 0) error = reason("cannot write the repaired copy", errno);
    }
    // Another program's change while the repaired copy was made would be lost by the rename.
    struct stat now {};
    struct stat named {};
    if (error.empty() && (fstat(in, &now) != 0 || !sameVersion(now, original) ||
                          stat(target.c_str(), &named) != 0 || !sameVersion(named, original))) {
        error = "changed while being repaired; not rewritten";
    }
    if (error.empty()) {
        temp.renamed = rename(temp.path.c_str(), target.c_str()) == 0;
        if (!temp.renamed) error = reason("cannot replace the file", errno);
    }
    return error;
}

// The rename is on disk only once the folder is.
std::string flushFolder(const std::string& folder) {
    Descriptor dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return reason("rewritten, but cannot flush its folder", errno);
    // Some file systems cannot flush a folder and say so; theirs is on disk already.
    if (!flush(dir.fd) && errno != EINVAL && errno != EROFS) {
        return reason("rewritten, but cannot flush its folder", errno);
    }
    return {};
}

}  // namespace

ReplaceResult replaceWithRepair(const std::string& path, FixPolicy policy, const CheckTable& table,
                                HardLinks links) {
    // A symbolic link stays a link: the file it leads to is the one rewritten, in its own folder.
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return {false, reason(errno)};
    const std::string target = resolved.get();
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = target.substr(slash + 1);

    // Not blocking: a FIFO or a device must not stop the program before it is told apart.
    Descriptor in{open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (in.fd < 0) return {false, reason(errno)};
    struct stat original {};
    if (fstat(in.fd, &original) != 0) return {false, reason(errno)};
    if (S_ISDIR(original.st_mode)) return {false, reason(EISDIR)};
    if (!S_ISREG(original.st_mode)) return {false, "not a regular file; not rewritten"};
    (void)posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Bytes block(blockSize);
    Bytes repaired;
    repaired.reserve(2 * blockSize + 1);
    std::string error;
    if (!wouldChange(in.fd, policy, table, block, repaired, error)) return {false, error};
    // Only a file that needs its repair is refused: a clean one is no trouble, linked or not.
    if (original.st_nlink > 1 && links == HardLinks::Refuse) {
        return {false, hardLinksRefused(original.st_nlink)};
    }
    // The rename would replace even a file this user may not write: refuse it as a write would.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return {false, reason(errno)};
    error = replaceFrom(in.fd, original, target, folder, name, policy, table, block, repaired);
    if (!error.empty()) return {false, error};
    return {true, flushFolder(folder)};
}

}  // namespace crlscan
