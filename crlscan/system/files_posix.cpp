// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "native/writeall.h"

namespace crlscan {

namespace {

std::string reason(int error) {
    return std::strerror(error);
}

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

FileIdentity identityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Never waiting on a FIFO or a device, never making a terminal the controlling one.
constexpr int fileFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int folderFlags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;

int openRetrying(int at, const char* name, int flags) {
    int fd = -1;
    do {
        fd = openat(at, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// `name` inside the folder `at`, with no symbolic link on the way and nothing outside it:
// openat2 where the kernel has it (glibc 2.36 has no wrapper), else openat with O_NOFOLLOW,
// which is the same for the single names the walk opens.
int openBeneath(int at, const char* name, int flags) {
#if defined(__linux__) && defined(SYS_openat2)
    static std::atomic<bool> unavailable{false};
    if (!unavailable.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<unsigned>(flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        long fd = -1;
        do {
            fd = syscall(SYS_openat2, at, name, &how, sizeof how);
        } while (fd < 0 && errno == EINTR);
        // ENOSYS: an older kernel; EPERM: a sandbox that forbids the call.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
        unavailable.store(true, std::memory_order_relaxed);
    }
#endif
    return openRetrying(at, name, flags);
}

Folder folderOf(int fd, std::string path) {
    auto folder = std::make_shared<OpenFolder>();
    folder->handle = fd;
    folder->path = std::move(path);
    struct stat info {};
    if (fstat(fd, &info) == 0) folder->identity = identityOf(info);
    return folder;
}

// What the open descriptor is; a file that is not read is closed at once.
OpenResult openedFile(int fd) {
    if (fd < 0) {
        const int failure = errno;
        return {{}, EntryKind::Missing, {}, reason(failure), failure == ENOENT};
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int failure = errno;
        close(fd);
        return {{}, EntryKind::Missing, {}, reason(failure)};
    }
    OpenResult opened{{fd, true}, kindOf(info.st_mode), identityOf(info), {}};
    if (opened.kind == EntryKind::File) opened.file.size = static_cast<std::int64_t>(info.st_size);
    return opened;
}

// After an empty read of a FIFO: whether a writer opened it since and closed it again (the
// end), or none came yet (wait for one, as a blocking open would have). Linux reports the
// first as a hang-up, the second not at all.
bool writerCameAndWent(int fd) {
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, -1);
    } while (ready < 0 && errno == EINTR);
    return ready < 0 || (watched.revents & POLLIN) == 0;
}

EntryKind entryKind(int folder, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG: return EntryKind::File;
        case DT_DIR: return EntryKind::Directory;
        case DT_LNK: return EntryKind::Link;
        case DT_UNKNOWN: {
            // Some file systems leave the type out of the listing.
            struct stat info {};
            if (fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) return kindOf(info.st_mode);
            return EntryKind::Other;
        }
        default: return EntryKind::Other;
    }
}

}  // namespace

OpenFolder::~OpenFolder() {
    if (handle >= 0) close(static_cast<int>(handle));
}

FolderOpen openNamedFolder(const std::string& path) {
    const int fd = openRetrying(AT_FDCWD, path.c_str(), folderFlags);
    if (fd < 0) return {nullptr, reason(errno)};
    return {folderOf(fd, path), {}};
}

FolderOpen openChildFolder(const OpenFolder& parent, const std::string& name) {
    const int fd = openBeneath(static_cast<int>(parent.handle), name.c_str(), folderFlags | O_NOFOLLOW);
    if (fd >= 0) return {folderOf(fd, parent.path + '/' + name), {}};
    // Swapped since the listing: a link is not followed, a file is not a folder.
    if (errno == ELOOP) return {nullptr, {}, EntryKind::Link};
    if (errno == ENOTDIR) return {nullptr, {}, EntryKind::File};
    return {nullptr, reason(errno)};
}

OpenResult openForReading(const std::string& path) {
    return openedFile(openRetrying(AT_FDCWD, path.c_str(), fileFlags));
}

OpenResult openInFolder(const OpenFolder& folder, const std::string& name) {
    const int fd = openBeneath(static_cast<int>(folder.handle), name.c_str(), fileFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) return {{}, EntryKind::Link, {}, {}};
    return openedFile(fd);
}

std::string startReading(InputFile& file) {
    const int fd = static_cast<int>(file.handle);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return reason(errno);
    struct stat info {};
    file.pipe = fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
    return {};
}

ContainingFolder containingFolder(const std::string& path) {
    std::string target = path;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                                   &std::free);
        if (!resolved) return {nullptr, {}, reason(errno)};
        target = resolved.get();
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    FolderOpen opened = openNamedFolder(folder);
    if (!opened.folder) return {nullptr, {}, opened.error};
    return {std::move(opened.folder), slash == std::string::npos ? target : target.substr(slash + 1), {}};
}

ContainingFolder listedFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    FolderOpen opened = openNamedFolder(folder);
    if (!opened.folder) return {nullptr, {}, opened.error};
    return {std::move(opened.folder), slash == std::string::npos ? path : path.substr(slash + 1), {}};
}

InputFile standardInput() {
    return {0, false};
}

ReadResult readFull(InputFile& file, std::span<std::uint8_t> buffer, std::int64_t remaining) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got =
            read(static_cast<int>(file.handle), buffer.data() + filled, buffer.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {filled, reason(errno)};
        }
        if (got == 0) {
            if (file.pipe && !writerCameAndWent(static_cast<int>(file.handle))) continue;
            break;
        }
        filled += static_cast<std::size_t>(got);
        // A regular file reads short only at its end.
        if (static_cast<std::int64_t>(filled) == remaining) break;
    }
    return {filled, {}};
}

std::string rewindInput(InputFile& file) {
    if (lseek(static_cast<int>(file.handle), 0, SEEK_SET) < 0) return reason(errno);
    return {};
}

void closeFile(InputFile& file) {
    if (file.owned && file.handle >= 0) close(static_cast<int>(file.handle));
    file = {};
}

PathKind pathKind(const std::string& path, Links links) {
    struct stat info {};
    const int status = links == Links::Followed ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (status != 0) return {EntryKind::Missing, reason(errno), errno == ENOENT || errno == ENOTDIR};
    return {kindOf(info.st_mode), {}};
}

std::optional<std::string> realPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return identityOf(info);
}

namespace {

OpenedFile describeDescriptor(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return {};
    return {kindOf(info.st_mode), identityOf(info)};
}

}  // namespace

OpenedFile describeOpened(const InputFile& file) {
    return describeDescriptor(static_cast<int>(file.handle));
}

OpenedFile describeOpening(const OpenResult& opened) {
    return {opened.kind, opened.identity};
}

std::optional<FileIdentity> streamFileIdentity(Stream stream) {
    const OpenedFile opened = describeDescriptor(stream == Stream::Output ? 1 : 2);
    if (opened.kind != EntryKind::File) return std::nullopt;
    return opened.identity;
}

bool isStreamFile(const FileIdentity& file, const FileIdentity& stream) {
    return file == stream;
}

std::optional<FileIdentity> fileIdentity(const OpenFolder& folder, const std::string& name) {
    struct stat info {};
    if (fstatat(static_cast<int>(folder.handle), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return identityOf(info);
}

FolderListing listFolder(const OpenFolder& folder) {
    FolderListing listing;
    // Read from the folder's own descriptor, from its start: a second descriptor and a stream
    // for each folder would cost five more calls to the system.
    const int fd = static_cast<int>(folder.handle);
    if (lseek(fd, 0, SEEK_SET) < 0) {
        listing.error = reason(errno);
        return listing;
    }
    alignas(dirent) std::array<char, 32 * 1024> block{};
    for (;;) {
        const ssize_t got = getdents64(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) listing.error = reason(errno);
        if (got <= 0) break;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* entry = reinterpret_cast<const dirent*>(block.data() + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            listing.entries.push_back({std::string(name), entryKind(fd, *entry)});
        }
    }
    return listing;
}

std::string upperCaseName(const std::string& name) {
    return name;
}

std::string writeStream(Stream stream, std::string_view bytes) {
    const int fd = stream == Stream::Output ? 1 : 2;
    const int error =
        native::writeWhole(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return error == 0 ? std::string() : reason(error);
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void startProcess() {
    // A standard descriptor left closed would go to the next file opened: a temporary file
    // would then receive the messages meant for standard error. A descriptor that names no
    // file (O_PATH) holds its place and refuses reads and writes with EBADF, as a closed one.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int placeholder = open("/", O_PATH | O_CLOEXEC);
        if (placeholder < 0) placeholder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (placeholder >= 0 && placeholder != fd) {
            dup3(placeholder, fd, O_CLOEXEC);
            close(placeholder);
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace crlscan
