// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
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

}  // namespace

OpenResult openForReading(const std::string& path) {
    int fd = -1;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {{}, reason(errno)};
    return {{fd, true}, {}};
}

InputFile standardInput() {
    return {0, false};
}

ReadResult readFull(InputFile& file, std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got =
            read(static_cast<int>(file.handle), buffer.data() + filled, buffer.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {filled, reason(errno)};
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return {filled, {}};
}

void closeFile(InputFile& file) {
    if (file.owned && file.handle >= 0) close(static_cast<int>(file.handle));
    file = {};
}

PathKind pathKind(const std::string& path, Links links) {
    struct stat info {};
    const int status = links == Links::Followed ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (status != 0) return {EntryKind::Missing, reason(errno)};
    return {kindOf(info.st_mode), {}};
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

namespace {

OpenedFile describeDescriptor(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return {};
    return {kindOf(info.st_mode),
            {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}};
}

}  // namespace

OpenedFile describeOpened(const InputFile& file) {
    return describeDescriptor(static_cast<int>(file.handle));
}

std::optional<FileIdentity> streamFileIdentity(Stream stream) {
    const OpenedFile opened = describeDescriptor(stream == Stream::Output ? 1 : 2);
    if (opened.kind != EntryKind::File) return std::nullopt;
    return opened.identity;
}

bool isStreamFile(const FileIdentity& file, const FileIdentity& stream) {
    return file == stream;
}

FolderListing listFolder(const std::string& path) {
    FolderListing listing;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        listing.error = reason(errno);
        return listing;
    }
    const std::string prefix = path.ends_with('/') ? path : path + '/';
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) listing.error = reason(errno);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        EntryKind kind = EntryKind::Other;
        switch (entry->d_type) {
            case DT_REG: kind = EntryKind::File; break;
            case DT_DIR: kind = EntryKind::Directory; break;
            case DT_LNK: kind = EntryKind::Link; break;
            case DT_UNKNOWN: {
                // Some file systems leave the type out of the listing.
                struct stat info {};
                if (lstat((prefix + std::string(name)).c_str(), &info) == 0) kind = kindOf(info.st_mode);
                break;
            }
            default: break;
        }
        listing.entries.push_back({std::string(name), kind});
    }
    closedir(folder);
    return listing;
}

std::string writeStream(Stream stream, std::string_view bytes) {
    const int fd = stream == Stream::Output ? 1 : 2;
    const native::WriteAllResult result = native::writeAll(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
        [fd](std::span<const std::uint8_t> rest) { return native::writeToDescriptor(fd, rest); });
    switch (result.outcome) {
        case native::WriteOutcome::Written: return {};
        case native::WriteOutcome::Refused: return reason(result.error);
        case native::WriteOutcome::NothingTaken: break;
    }
    return reason(ENOSPC);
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

unsigned processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace crlscan
