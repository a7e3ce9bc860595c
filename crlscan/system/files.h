// SPDX-License-Identifier: BSD-2-Clause
// crlscan's only contact with the operating system: files read as raw bytes, folders listed,
// the standard streams written, the processor count. One source file per system; nothing else
// in crlscan calls the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crlscan {

// An open file to read; `handle` is the system's descriptor or handle, -1 when none.
struct InputFile {
    std::intptr_t handle = -1;
    bool owned = false;  // closed by closeFile; standard input is not
};

// The outcome of a call that can fail: `error` is the system's reason in words, empty on success.
struct OpenResult {
    InputFile file;
    std::string error;
};

struct ReadResult {
    std::size_t count = 0;  // 0 at the end of the input
    std::string error;
};

OpenResult openForReading(const std::string& path);
InputFile standardInput();
// Reads until `buffer` is full or the input ends, so a short count means the end.
ReadResult readFull(InputFile& file, std::span<std::uint8_t> buffer);
void closeFile(InputFile& file);

enum class EntryKind : std::uint8_t { Missing, File, Directory, Link, Other };

struct PathKind {
    EntryKind kind = EntryKind::Missing;
    std::string error;  // set when the path cannot be looked at (Missing)
};

enum class Links : std::uint8_t {
    Followed,     // a symbolic link is what it leads to
    NotFollowed,  // a symbolic link is Link
};

// What `path` is.
PathKind pathKind(const std::string& path, Links links);

// The file a name leads to, symbolic links followed: the device and inode on POSIX systems,
// the volume's serial number and the file's index on Windows. Two names with one identity
// are one file.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    // clang-tidy 14 reads a literal 0 into the defaulted comparison.
    auto operator<=>(const FileIdentity&) const = default;  // NOLINT(modernize-use-nullptr)
};

// Empty when the name leads to nothing that can be looked at.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// What an open file is: File for a regular file; Missing when the system cannot say.
struct OpenedFile {
    EntryKind kind = EntryKind::Missing;
    FileIdentity identity;
};

OpenedFile describeOpened(const InputFile& file);

struct FolderEntry {
    std::string name;
    EntryKind kind;  // a symbolic link is Link, never followed
};

struct FolderListing {
    std::vector<FolderEntry> entries;  // without "." and "..", in the system's order
    std::string error;
};

FolderListing listFolder(const std::string& path);

enum class Stream : std::uint8_t { Output, Error };

// The identity of the regular file a standard stream writes to; empty when it writes to anything
// else (a terminal, a pipe, a device) or is closed.
std::optional<FileIdentity> streamFileIdentity(Stream stream);

// Whether an open file (describeOpened) is the file a stream writes to (streamFileIdentity).
bool isStreamFile(const FileIdentity& file, const FileIdentity& stream);

// Writes all of `bytes`; returns the reason when the system refuses. SIGPIPE keeps its default,
// so a reader that has gone away ends the process quietly.
std::string writeStream(Stream stream, std::string_view bytes);

// The program's arguments in UTF-8, its own name first: `argv` as it is on POSIX systems; on
// Windows the UTF-16 command line, converted, so that every name arrives whole.
std::vector<std::string> programArguments(int argc, char** argv);

// First thing in main: a file-size limit becomes a failed write (SIGXFSZ ignored), so a repair
// that cannot be written whole is reported and the file kept; SIGPIPE keeps its default; each of
// descriptors 0 to 2 left closed is held by a placeholder that refuses reads and writes as a
// closed descriptor does, so that no file the program opens takes a standard stream's place.
void startProcess();

// The processors this process may run on, at least 1.
unsigned processorCount();

}  // namespace crlscan
