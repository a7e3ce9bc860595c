#include "io/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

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

}  // namespace

void platformStart(int argc, char** argv) {
    if (argc > 1) {
        processArguments.first = argv + 1;
        processArguments.count = static_cast<std::size_t>(argc - 1);
    }
    std::signal(SIGPIPE, SIG_IGN);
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

bool sysExists(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0;
}

bool sysIsFifo(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

SysResult sysOpen(const std::string& name, OpenAccess access, OpenMode mode) {
    int flags = openFlags(access) | O_CLOEXEC;
    if (mode == OpenMode::CreateNew) flags |= O_CREAT | O_EXCL;
    int fd = -1;
    do {
        fd = open(name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {0, errno};
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return {0, EISDIR};
    }
    return {fd, 0};
}

FileIdentity sysIdentity(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return {};
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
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
