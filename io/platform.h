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

namespace crlfix {

// Result of one system call: a count (bytes moved, or a descriptor) or the system's error code
// (errno, or a Win32 error) that refused it.
struct SysResult {
    std::int64_t count = 0;
    int error = 0;  // 0 on success
};

enum class OpenAccess { ReadWrite, ReadOnly, WriteOnly };
enum class OpenMode { Existing, CreateNew };

// ExclusiveWriter: from the open to the close, no other open that asks the same is granted
// (readers are always let in). A device, which the whole system shares, is never held.
enum class Holding { Shared, ExclusiveWriter };

// Result of sysOpen: the descriptor, or the system's error code that refused the open.
// `heldElsewhere`: refused because another ExclusiveWriter open holds the file, told apart
// from every other refusal, so no other access is worth asking for.
struct OpenResult {
    int fd = -1;
    int error = 0;
    bool heldElsewhere = false;
};

// Which file a name or a descriptor leads to, compared only through sysSameFile; `valid` is
// false when the system cannot tell.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t fileLow = 0;
    std::uint64_t fileHigh = 0;
    bool overlay = false;  // on a file system that shows other file systems' files as its own
    bool valid = false;
};

// What a name leads to, learnt without any open that could read or write it. A dangling
// symbolic link does not exist. `stream`: a stream to another program (a FIFO), whose bytes
// its reader takes once.
struct NameInfo {
    bool exists = false;
    bool stream = false;
    FileIdentity identity;
};

// Keeps the process arguments; makes a reader going away or a file-size limit a refused write
// rather than the end of the process; and holds each of descriptors 0 to 2 that the caller
// left closed with a placeholder that refuses reads and writes as a closed descriptor does, so
// that no file ever takes a standard handle's place. Called once, first thing in main.
void platformStart(int argc, char** argv);

// The arguments after the program's own name.
std::span<char* const> platformArguments();

// True when the descriptor is a character device (terminal, /dev/null, serial line).
bool isCharacterDevice(int fd);

// One read or one write; an interrupted call is made again, a short count is returned as it is.
SysResult sysRead(int fd, void* buffer, std::size_t size);
SysResult sysWrite(int fd, const void* data, std::size_t size);

NameInfo sysQuery(const std::string& name);

// The name the system opens for one of the file layer's device names that go through the
// system's open: `device` is "NUL" or "AUX", `typed` that name as the user wrote it, without
// its extension.
std::string sysDeviceName(std::string_view device, std::string_view typed);

// Opens `name`; never truncates, and the descriptor is not inherited by programs this one
// starts. CreateNew makes a new file with ordinary attributes and fails when the name exists.
// The descriptor is 5 or above (3 and 4 stay whatever the caller left there), and its number is
// secured before anything is opened: with none free the open is refused as having no free
// handle, and nothing is created. A directory is refused as access denied. A stream opened for
// writing waits for its reader.
OpenResult sysOpen(const std::string& name, OpenAccess access, OpenMode mode, Holding holding);

FileIdentity sysIdentity(int fd);

// True when the two identities are one file. Where the system cannot be sure it answers true:
// a false match only refuses a run, a missed one lets the copy cut its input.
bool sysSameFile(const FileIdentity& a, const FileIdentity& b);

// Waits until the reader of a stream has taken every byte written to it. Refused like a write
// whose reader has gone when the reader leaves first; at once for anything that is no stream.
SysResult sysDrain(int fd);

// True when the file carries the read-only attribute, which holds for every user, root included.
bool sysReadOnlyAttribute(int fd);

// Cuts a regular file at `position`; a device or a pipe has no size and is left alone.
SysResult sysCutAt(int fd, std::int64_t position);

void sysClose(int fd);

[[noreturn]] void sysExit(int status);

// Failure numbers for a refused open, and for a refused write, cut or close, from the system's
// error code.
std::int16_t openFailureNumber(int error);
std::int16_t writeFailureNumber(int error);

}  // namespace crlfix
