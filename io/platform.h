// SPDX-License-Identifier: BSD-2-Clause
// The thin layer between crlfix and the operating system: process arguments, descriptors,
// files and the end of the process, with one source file per system. Nothing above it calls
// the system or knows which one it runs on; nothing here decides what a result means for the
// program, beyond naming the failure number that each of the system's refusals stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Result of one system call: a count (bytes moved, or a descriptor) or the system's error code
// (errno, or a Win32 error) that refused it.
struct SysResult {
    std::int64_t count = 0;
    int error = 0;  // 0 on success
};

enum class OpenAccess { ReadWrite, ReadOnly, WriteOnly };
enum class OpenMode { Existing, CreateNew };

// Whether other programs may write a file while this one has it open. Where the open itself can
// keep writers out (Windows's share mode) NoOtherWriter is that lock; elsewhere the open ignores
// it and sysLockExclusive does the work.
enum class Sharing { OthersMayWrite, NoOtherWriter };

// Device and inode of an open descriptor; `valid` is false when the system cannot tell.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
};

// Keeps the process arguments; ignores SIGPIPE and SIGXFSZ, so that a reader going away or a
// file-size limit becomes a refused write; and holds each of descriptors 0 to 2 that the caller
// left closed with a placeholder that refuses reads and writes as a closed descriptor does, so
// that no file ever takes a standard handle's place. Called once, first thing in main.
void platformStart(int argc, char** argv);

// The arguments after the program's own name.
std::span<char* const> platformArguments();

// True when the descriptor is a character device (terminal, /dev/null, serial line).
bool isCharacterDevice(int fd);

// One read or one write; EINTR is retried, a short count is returned as it is.
SysResult sysRead(int fd, void* buffer, std::size_t size);
SysResult sysWrite(int fd, const void* data, std::size_t size);

// True when `name` exists (a dangling symbolic link does not).
bool sysExists(const std::string& name);

// The name the system opens for one of the file layer's device names that go through the
// system's open: `device` is "NUL" or "AUX", `typed` the name as the user wrote it.
std::string sysDeviceName(std::string_view device, std::string_view typed);

// Opens `name` with close-on-exec and never truncates. CreateNew uses O_CREAT | O_EXCL, mode
// 0666. A directory is refused with EISDIR even where the system would open it for reading.
// The descriptor is 5 or above: 3 and 4 stay whatever the caller left there.
SysResult sysOpen(const std::string& name, OpenAccess access, OpenMode mode, Sharing sharing);

FileIdentity sysIdentity(int fd);

enum class LockResult { Locked, HeldElsewhere, Unavailable };

// An exclusive lock on the open file, taken without waiting and held until the descriptor is
// closed. Unavailable: the system cannot lock this file (no locks on its file system), or it is
// a device, which other runs may share. On Windows the open's share mode is the lock.
LockResult sysLockExclusive(int fd);

// The read-only attribute, for every user, root included: on POSIX a regular file that has no
// write permission bit for anyone, on Windows FILE_ATTRIBUTE_READONLY.
bool sysReadOnlyAttribute(int fd);

// Cuts a regular file at `position`; a device or a pipe has no size and is left alone.
SysResult sysCutAt(int fd, std::int64_t position);

void sysClose(int fd);

[[noreturn]] void sysExit(int status);

// Failure numbers for a refused open, and for a refused write, cut or close, from the system's
// error code.
std::int16_t openFailureNumber(int error);
std::int16_t writeFailureNumber(int error);
