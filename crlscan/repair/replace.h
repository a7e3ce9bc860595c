// SPDX-License-Identifier: BSD-2-Clause
// Rewriting a file in place with its repaired line ends, atomically: the old content or the new
// one, whole, whatever happens. The flow is replace.cpp; the system calls it makes are in
// replace_posix.cpp / replace_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "crlscan/check/content.h"
#include "crlscan/repair/lineends.h"
#include "crlscan/system/files.h"
#include "engine/engine.h"

namespace crlscan {

enum class HardLinks : std::uint8_t {
    Refuse,  // a file with other names is not rewritten: they would keep the old content
    Allow,   // rewritten anyway: this name gets the new content, the other names keep the old
};

enum class BinaryContent : std::uint8_t {
    Keep,     // a file whose whole content is binary by git's rule is left as it is
    Rewrite,  // rewritten all the same: it is text by the user's or the repository's word
};

struct ReplaceChoices {
    HardLinks links = HardLinks::Refuse;
    BinaryContent binary = BinaryContent::Keep;
    FinalLineEnd finalLineEnd = FinalLineEnd::AsItIs;  // Added: a last line gets the policy's line end
};

// The file to rewrite: the open file that was checked, and the folder holding the entry `name`
// that leads to it, where the new file is made and renamed. Windows opens `name` in `folder`
// again for the rewrite, checks that it is the one checked, and closes `file` before the move
// (an open handle would refuse it). `path` is the name as given or found.
struct RepairTarget {
    InputFile* file = nullptr;
    Folder folder;
    std::string name;
    std::string path;
};

struct ReplaceResult {
    bool changed = false;  // the file was rewritten
    std::string error;     // empty on success; else the reason for "crlscan: PATH: reason"
    // Under BinaryContent::Keep, binary as a whole: not rewritten, and no trouble either.
    Content binary = Content::Text;
};

// Rewrites the target with its repaired bytes. Reads the open file from its start, twice at most:
// once to learn whether any byte would change (a file that would not change is never written,
// so its mtime stays), then to write the repaired bytes to a new temporary file in the same
// folder, which is flushed to disk and renamed over the file. Memory stays flat whatever the
// size. The name must still lead to the open file, else nothing is written; no path is looked up
// again. The file's
// permission bits are kept, and its owner and group where the process may set them (always as
// root; a set-ID bit only with the owner or group it was set for), and on Linux its extended
// attributes and access control list. On Windows, which has no mode bits, the new file gets the
// old one's access control list (shielded from the folder's inheritance or not, as it was), its
// owner and group where the process may set them, and its hidden, system and archive attributes.
// An access list that cannot be kept (or read) refuses the rewrite, on either system: the new
// file must never let in anyone the old one kept out, at any moment: on POSIX systems it is
// made with no permission bits and given the old file's owner, bits and exact access list (none
// where the old one has none) before its first byte. On Linux a hole of a sparse file stays a
// hole, except under FixPolicy::Crlfix.
// Another program's change to the file meanwhile is not overwritten: the rewrite is given up
// ("changed while being repaired"). On Linux, where this user may take a lease on it, a file
// another program has open for writing is refused, and one it opens for writing meanwhile is
// given up. A change through a descriptor opened before the rename and made just after it goes
// to the old file: the file counts as rewritten and `error` says that change is lost.
// Under BinaryContent::Keep the whole old file is held to the rule that decides from a file's
// first bytes whether it is binary (a NUL or too many control bytes anywhere, a hole too): one
// that fails it is not rewritten.
// Refused, nothing written: not a regular file, a file this user may not write, several hard
// links under Refuse (a file that would not change is never refused), a file in an append-only
// folder. After an ordinary failure no temporary file is left (one that cannot be removed is
// named in `error`), nor on POSIX systems after SIGHUP, SIGINT, SIGPIPE, SIGQUIT or
// SIGTERM (each unless ignored or handled already when the first one is made: they are then
// removed and the signal raised again). SIGKILL, a crash, or a forced end on Windows between
// its creation and the rename can leave one (named .NAME.crlscan-XXXXXX beside the file),
// never a partial file in the file's place.
ReplaceResult replaceWithRepair(const RepairTarget& target, FixPolicy policy, const engine::CheckTable& table,
                                ReplaceChoices choices);

}  // namespace crlscan
