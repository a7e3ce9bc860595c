// SPDX-License-Identifier: BSD-2-Clause
#include "io/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "io/failure.h"

namespace crlfix {

namespace {

struct ProcessArguments {
    char** first = nullptr;
    std::size_t count = 0;
};

ProcessArguments processArguments;

int openFlags(OpenAccess access) {
    switch (access) {
        case OpenAccess::ReadWrite: return O_RDWR;
        case OpenAccess::ReadOnly: return O_RDONLY;
        case OpenAccess::WriteOnly: return O_WRONLY;
    }
    return O_RDONLY;
}

// Handles 3 and 4 are the caller's; the program's own files start above them.
constexpr int firstOwnDescriptor = 5;

// A descriptor that names no file (O_PATH) refuses read and write with EBADF, exactly as a
// closed one, and is no character device.
void holdIfClosed(int fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
    int placeholder = open("/", O_PATH | O_CLOEXEC);
    if (placeholder < 0) placeholder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (placeholder < 0 || placeholder == fd) return;
    dup3(placeholder, fd, O_CLOEXEC);
    close(placeholder);
}

// The magic number of an overlay mount, whose merged view shows its layers' files under its
// own device number.
constexpr decltype(statfs::f_type) overlayMagic = 0x794c7630;

FileIdentity identityOf(const struct stat& info, bool overlay) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), 0, overlay,
            true};
}

// A number at 5 or above, held by a copy of a standard descriptor (start-up keeps them open)
// until the file opened takes its place.
int reserveDescriptor() {
    for (int fd = 0; fd <= 2; ++fd) {
        const int reserved = fcntl(fd, F_DUPFD_CLOEXEC, firstOwnDescriptor);
        if (reserved >= 0 || errno != EBADF) return reserved;
    }
    return -1;
}

// An exclusive lock, taken without waiting. False only when another holder has it: a file
// system without locks goes on without. A device is shared by the whole system, and runs that
// merely pass through it (/dev/null) must not refuse one another: it is never locked.
bool lockExclusive(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return true;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return true;
    }
}

}  // namespace

void platformStart(int argc, char** argv) {
    if (argc > 1) {
        processArguments.first = argv + 1;
        processArguments.count = static_cast<std::size_t>(argc - 1);
    }
    for (int fd = 0; fd <= 2; ++fd) holdIfClosed(fd);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

std::span<char* const> platformArguments() {
    return {processArguments.first, processArguments.count};
}

bool isCharacterDevice(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
}

SysResult sysRead(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(fd, buffer, size);
        if (got >= 0) return {got, 0};
        if (errno != EINTR) return {0, errno};
    }
}

SysResult sysWrite(int fd, const void* data, std::size_t size) {
    for (;;) {
        const ssize_t put = write(fd, data, size);
        if (put >= 0) return {put, 0};
        if (errno != EINTR) return {0, errno};
    }
}

NameInfo sysQuery(const std::string& name) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) return {};
    struct statfs mounted {};
    const bool overlay = statfs(name.c_str(), &mounted) == 0 && mounted.f_type == overlayMagic;
    return {true, S_ISFIFO(info.st_mode), identityOf(info, overlay)};
}

std::string sysDeviceName(std::string_view device, std::string_view typed) {
    // AUX is no device here: the file of that name.
    if (device == "NUL") return "/dev/null";
    return std::string(typed);
}

OpenResult sysOpen(const std::string& name, OpenAccess access, OpenMode mode, Holding holding) {
    const int reserved = reserveDescriptor();
    if (reserved < 0) return {-1, errno};
    int flags = openFlags(access) | O_CLOEXEC;
    if (mode == OpenMode::CreateNew) flags |= O_CREAT | O_EXCL;
    int fd = -1;
    do {
        fd = open(name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        close(reserved);
        return {-1, error};
    }
    if (fd < firstOwnDescriptor) {
        dup3(fd, reserved, O_CLOEXEC);
        close(fd);
        fd = reserved;
    } else {
        close(reserved);
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return {-1, EISDIR};
    }
    if (holding == Holding::ExclusiveWriter && !lockExclusive(fd)) {
        close(fd);
        return {-1, EWOULDBLOCK, true};
    }
    return {fd, 0};
}

FileIdentity sysIdentity(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return {};
    struct statfs mounted {};
    return identityOf(info, fstatfs(fd, &mounted) == 0 && mounted.f_type == overlayMagic);
}

bool sysSameFile(const FileIdentity& a, const FileIdentity& b) {
    if (!a.valid || !b.valid) return false;
    if (a.device == b.device && a.fileLow == b.fileLow) return true;
    if (!a.overlay && !b.overlay) return false;
    // A merged view gives its layers' files its own device and their inode numbers, with a few
    // high bits of its own on top when it has xino; no real file system reaches those bits.
    constexpr std::uint64_t withoutLayerBits = ~std::uint64_t{0} >> 16;
    return (a.fileLow & withoutLayerBits) == (b.fileLow & withoutLayerBits);
}

SysResult sysDrain(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return {};
    for (;;) {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0) return {};
        // No events asked: poll wakes only when the reader has closed its end.
        pollfd end{fd, 0, 0};
        if (poll(&end, 1, 20) > 0 && (end.revents & POLLERR) != 0) {
            if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0) return {};
            return {0, EPIPE};
        }
    }
}

// A regular file without a write permission bit for anyone: root passes the bits, not this.
bool sysReadOnlyAttribute(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
}

SysResult sysCutAt(int fd, std::int64_t position) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return {0, errno};
    if (!S_ISREG(info.st_mode)) return {};
    for (;;) {
        if (ftruncate(fd, static_cast<off_t>(position)) == 0) return {};
        if (errno != EINTR) return {0, errno};
    }
}

void sysClose(int fd) {
    close(fd);
}

void sysExit(int status) {
    _exit(status);
}

// An errno with no row here is 6419 for an open and 6424 for a write: ours, in the failure table.
std::int16_t openFailureNumber(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return failure::FileNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case ETXTBSY: return failure::AccessDenied;
        case EEXIST: return failure::FileExists;
        case EINVAL: return failure::InvalidRequest;
        case EMFILE:
        case ENFILE: return failure::NoFreeHandle;
        case ENOMEM: return failure::NoMemory;
        default: return failure::OpenRefused;
    }
}

std::int16_t writeFailureNumber(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EBADF:
        case EROFS:
        case EINVAL: return failure::WriteDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return failure::DiskFull;
        default: return failure::WriteRefused;
    }
}

}  // namespace crlfix
