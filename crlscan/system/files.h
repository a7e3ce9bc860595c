// SPDX-License-Identifier: BSD-2-Clause
// crlscan's files as the operating system has them: files opened once and read as raw bytes,
// folders held open and listed, what is inside a folder opened through it, what a path is and
// leads to, the standard streams written, the program's arguments and start. One source file
// per system; the rest of the system layer is beside it, and outside it only the repair's own
// primitives and EditorConfig's private copies call the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crlscan {

enum class EntryKind : std::uint8_t { Missing, File, Directory, Link, Other };

// The file a name leads to: the device and inode on POSIX systems, the volume's serial number
// and the file's index on Windows. Two names with one identity are one file.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    // clang-tidy 14 reads a literal 0 into the defaulted comparison.
    auto operator<=>(const FileIdentity&) const = default;  // NOLINT(modernize-use-nullptr)
};

// An open file to read; `handle` is the system's descriptor or handle, -1 when none.
struct InputFile {
    std::intptr_t handle = -1;
    bool owned = false;  // closed by closeFile; standard input is not
    bool pipe = false;   // a FIFO: an empty read before any writer came is not its end
    // A regular file's size when it was opened, so that its check need not ask again; -1 for
    // anything else.
    std::int64_t size = -1;
};

// The outcome of a call that can fail: `error` is the system's reason in words, empty on success.
// A file is opened once, without waiting on a FIFO or a device, and what it is comes from the
// open file itself: `kind` (Link when the name is a symbolic link that was not to be followed,
// then with no file) and `identity`.
struct OpenResult {
    InputFile file;
    EntryKind kind = EntryKind::Missing;
    FileIdentity identity;
    std::string error;
    bool absent = false;  // Missing because nothing has that name (where the system says so)
};

struct ReadResult {
    std::size_t count = 0;  // 0 at the end of the input
    std::string error;
};

// A folder held open: the walk lists it and opens what is inside it through it, never through
// its path again. Closed when its last holder lets go.
struct OpenFolder {
    std::intptr_t handle = -1;
    std::string path;  // as the walk reached it, for messages
    FileIdentity identity;
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();
};
using Folder = std::shared_ptr<const OpenFolder>;

struct FolderOpen {
    Folder folder;  // null on failure
    std::string error;
    EntryKind kind = EntryKind::Directory;  // Link or File when `name` is no longer a folder
};

// A folder named by the caller: resolved as the system resolves it, links followed.
FolderOpen openNamedFolder(const std::string& path);

// The folder `name` inside `parent`; a symbolic link is not followed (kind Link, no error), nor
// is any other name that is not a folder (kind File).
FolderOpen openChildFolder(const OpenFolder& parent, const std::string& name);

// A file named by the caller: resolved as the system resolves it, links followed.
OpenResult openForReading(const std::string& path);

// The file `name` inside `folder`; a symbolic link is not followed (kind Link, no file).
OpenResult openInFolder(const OpenFolder& folder, const std::string& name);

// Readies a file that is not a regular one (a FIFO, a device named by the caller) for blocking
// reads; a FIFO then waits for its writer as reading it would.
std::string startReading(InputFile& file);

// The folder that holds the entry `path` names and that entry's name, for the rewrite of a
// file named by the caller: a symbolic link at the end is followed to the file it leads to.
struct ContainingFolder {
    Folder folder;
    std::string name;
    std::string error;
};
ContainingFolder containingFolder(const std::string& path);

// The folder that holds the entry a listed name (--files0-from) names, and that entry's name
// as it stands: no link followed at its end, so that the entry is then opened in that folder as
// the walk opens what it finds (on Windows literally: `con` there is a file, not the console).
ContainingFolder listedFolder(const std::string& path);

InputFile standardInput();
// Reads until `buffer` is full or the input ends, so a short count means the end. `remaining`,
// when known, is what the caller expects to be left (a regular file's size as opened): a read
// that brings exactly that, fewer than asked, is the end without one more read to find nothing.
ReadResult readFull(InputFile& file, std::span<std::uint8_t> buffer, std::int64_t remaining = -1);
// Back to the start of a regular file, to read it again; the system's reason on failure.
std::string rewindInput(InputFile& file);
void closeFile(InputFile& file);

struct PathKind {
    EntryKind kind = EntryKind::Missing;
    std::string error;    // set when the path cannot be looked at (Missing)
    bool absent = false;  // Missing because nothing has that name, not because it cannot be looked at
};

enum class Links : std::uint8_t {
    Followed,     // a symbolic link is what it leads to
    NotFollowed,  // a symbolic link is Link
};

// What `path` is.
PathKind pathKind(const std::string& path, Links links);

// The absolute path `path` names with every link on it followed, as a program started there
// finds its working folder; empty when that cannot be known (and on Windows).
std::optional<std::string> realPath(const std::string& path);

// Empty when the name leads to nothing that can be looked at. A name `path` leads to, links
// followed; `name` in `folder`, a link not followed.
std::optional<FileIdentity> fileIdentity(const std::string& path);
std::optional<FileIdentity> fileIdentity(const OpenFolder& folder, const std::string& name);

// What an open file is: File for a regular file; Missing when the system cannot say.
struct OpenedFile {
    EntryKind kind = EntryKind::Missing;
    FileIdentity identity;
};

OpenedFile describeOpened(const InputFile& file);

// The same of a file opened by name, told apart from a stream's file by isStreamFile: on POSIX
// systems what its opening saw; on Windows asked again, as a stream's is, since the opening's
// identity is in other terms (a 32-bit volume serial, a 64-bit file index).
OpenedFile describeOpening(const OpenResult& opened);

struct FolderEntry {
    std::string name;
    EntryKind kind;  // a symbolic link is Link, never followed
};

struct FolderListing {
    std::vector<FolderEntry> entries;  // without "." and "..", in the system's order
    std::string error;
};

// Lists the folder through its handle. A listing the system refuses part-way gives its reason,
// never fewer entries as if that were all.
FolderListing listFolder(const OpenFolder& folder);

// `name` in the case Windows compares names in (its upper case, letters outside ASCII too), for
// wildcards that match as the file system does; unchanged on POSIX systems.
std::string upperCaseName(const std::string& name);

enum class Stream : std::uint8_t { Output, Error };

// The identity of the regular file a standard stream writes to; empty when it writes to anything
// else (a terminal, a pipe, a device) or is closed.
std::optional<FileIdentity> streamFileIdentity(Stream stream);

// Whether an open file (describeOpened) is the file a stream writes to (streamFileIdentity).
bool isStreamFile(const FileIdentity& file, const FileIdentity& stream);

// Writes all of `bytes`; returns the reason when the system refuses. SIGPIPE keeps its default,
// so a reader that has gone away ends the process quietly. A Windows console is given the text
// as UTF-16, so that every name shows whatever its code page; a file or pipe gets the UTF-8.
std::string writeStream(Stream stream, std::string_view bytes);

// The program's arguments in UTF-8, its own name first: `argv` as it is on POSIX systems; on
// Windows the UTF-16 command line, converted, so that every name arrives whole.
std::vector<std::string> programArguments(int argc, char** argv);

// First thing in main: a file-size limit becomes a failed write (SIGXFSZ ignored), so a repair
// that cannot be written whole is reported and the file kept; SIGPIPE keeps its default; each of
// descriptors 0 to 2 left closed is held by a placeholder that refuses reads and writes as a
// closed descriptor does, so that no file the program opens takes a standard stream's place.
void startProcess();

}  // namespace crlscan
