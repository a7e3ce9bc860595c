// SPDX-License-Identifier: BSD-2-Clause
// The system calls of the in-place rewrite, behind the one flow in replace.cpp: each system's
// primitives (replace_posix.cpp, replace_win32.cpp). Internal to the repair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crlscan/repair/replace.h"

namespace crlscan {

// The file to be rewritten, open for reading, and what the rewrite must know of it; and the new
// file beside it. Each system defines both.
struct OriginalFile;
struct TemporaryFile;

// Closes the file; a temporary file that did not take the old file's place is removed too,
// whichever way the flow leaves.
struct CloseFile {
    void operator()(OriginalFile* file) const;
    void operator()(TemporaryFile* file) const;
};
using Original = std::unique_ptr<OriginalFile, CloseFile>;
using Temporary = std::unique_ptr<TemporaryFile, CloseFile>;

// Every primitive that fails puts the whole reason into `error`, in the system's words for the
// failure of that very call and, where it helps, what was being done ("read error: ...").

// The target's file, from its first byte: the file the rename will replace. Refuses, with its
// reason, anything that is not a regular file, and a name that no longer leads to that file.
Original openOriginal(const RepairTarget& target, std::string& error);

// Where this user may ask for it (on Linux a read lease), refuses a file another program has
// open for writing, whose later writes would go to the replaced file; and until the file is
// closed has the system tell readOriginal, releaseUnchanged and keptEveryChange (which then
// fail) when another program opens it for writing, whose open the lease holds up until the
// rewrite is given up. Nothing on Windows, which keeps other writers out instead.
bool watchForWriters(OriginalFile& file, std::string& error);

// How many names (hard links) the file has.
std::uint64_t linkCount(const OriginalFile& file);

// Reads the next bytes into the front of `block`: how many, 0 at the end, nullopt on failure.
std::optional<std::size_t> readOriginal(OriginalFile& file, std::vector<std::uint8_t>& block,
                                        std::string& error);

// Back to the first byte, for the second reading.
bool rewindOriginal(OriginalFile& file, std::string& error);

// Whether this user may write the file: the rename would replace even one it may not.
bool mayReplace(const OriginalFile& file, std::string& error);

// A new, empty file of this run's own in the old file's folder, named .NAME.crlscan-XXXXXX. On
// POSIX systems it is made with no permission at all, so that nobody can open it before
// guardTemporary, and a deadly signal before the rename removes it too (see replace.h). Refused
// before anything is made where the folder would refuse the rename (append-only).
Temporary createTemporary(const OriginalFile& original, std::string& error);

// What must hold before the first byte is written: the new file grants nobody more than the
// old file does. On POSIX systems its owner, group, permission bits (set-ID bits aside), access
// control list (none where the old file has none, whatever the folder's default gave) and
// other extended attributes are the old file's; on Windows its access list.
bool guardTemporary(const OriginalFile& original, TemporaryFile& temp, std::string& error);

bool writeTemporary(TemporaryFile& temp, const std::vector<std::uint8_t>& bytes, std::string& error);

// The length of the hole (a stretch with no data stored, read as zeros) at the old file's
// reading position, 0 where data follows; the position moves past it. 0 where the system keeps
// no holes.
std::uint64_t skipHole(OriginalFile& original);

// Leaves `length` zeros in the new file as a hole, stored as none.
bool writeHole(TemporaryFile& temp, std::uint64_t length, std::string& error);

// What is carried over after the last byte, since a write undoes it: on POSIX systems the
// set-ID bits and file capabilities.
bool finishTemporary(const OriginalFile& original, TemporaryFile& temp, std::string& error);

// Flushes the new file to disk and closes it.
bool closeTemporary(TemporaryFile& temp, std::string& error);

// Stops reading the old file: false if another program changed it meanwhile, whose change the
// rename would lose. Until here Windows keeps other writers out; from here the file may be replaced.
bool releaseUnchanged(OriginalFile& original, std::string& error);

// Renames the new file over the old file.
bool moveIntoPlace(TemporaryFile& temp, const OriginalFile& original, std::string& error);

// Removes a new file that did not take the old file's place; one that cannot be removed is
// named, with the reason, after what `error` already says.
void discardTemporary(TemporaryFile& temp, std::string& error);

// After the rename: false if the old file, still open, was changed since it was checked (a
// program that had it open wrote to it), with what is lost in `error`.
bool keptEveryChange(const OriginalFile& original, std::string& error);

// Makes the rename itself durable where the system needs a separate step for it.
bool flushMove(const OriginalFile& original, std::string& error);

// For the tests, which act there as a signal or another program would; null in crlscan. Called
// once the new file exists, before its first byte; after each block written to it; and right
// after the rename, before keptEveryChange.
extern void (*afterTemporaryCreated)();
extern void (*afterBlockWritten)();
extern void (*afterMovedIntoPlace)();
// On Windows, after each replacing move refused while another handle was open on the old file,
// before it is tried again.
extern void (*afterMoveRefused)();

}  // namespace crlscan
