// SPDX-License-Identifier: BSD-2-Clause
// The files to check, one at a time in the order they are named and walked: operands,
// --files0-from lists, -r descents in byte order of the names, --include/--exclude filters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crlscan/options/options.h"
#include "crlscan/system/files.h"
#include "crlscan/walk/ahead.h"

namespace crlscan {

enum class Origin : std::uint8_t {
    Named,          // an operand
    Found,          // met while descending with -r
    Listed,         // read from --files0-from
    StandardInput,  // no operand, or "-"
};

// What EditorConfig's source made of a folder; its own record.
struct EditorConfigFolder;

// What the walk's listings showed of a folder found by -r and of the folders above it within its
// descent, so that the rules need not look there again: shared by the folder's files. What
// EditorConfig made of the folder is kept here too, for its other files and the folders below.
struct FolderFacts {
    std::shared_ptr<const FolderFacts> above;  // null at the top of the descent
    bool editorConfig = false;                 // it holds a .editorconfig
    // Under a lock of its own, held for a pointer's copy: ThreadSanitizer finds a race between a
    // load and a store of libstdc++ 12's std::atomic<std::shared_ptr>.
    mutable std::mutex editorConfigLock;
    mutable std::shared_ptr<const EditorConfigFolder> editorConfigMade;
};

struct WorkItem {
    std::string path;   // as opened when named or listed
    std::string shown;  // as printed: the path, or the label of standard input
    Origin origin = Origin::Named;
    std::string error;  // set when the walk itself failed here: print it, check nothing
    // Set when a listed name is passed over (a folder, a name git tracks that is gone): why, for -v.
    std::string skipped;
    // Found: the open folder it was listed in and its name there, opened through that folder
    // alone; and what the listing said it is (only a regular file is opened).
    Folder folder;
    std::string name;
    EntryKind listedAs = EntryKind::File;
    std::shared_ptr<const FolderFacts> facts;  // when the walk kept them
};

// A folder of the descent. Its descriptor is let go while deeper ones are open, so that a deep
// tree keeps at most maxOpenFolders open; it is opened again from the nearest open one above
// it, name by name, each checked to be the folder listed.
struct WalkFolder {
    std::size_t prefixEnd = 0;  // its entries' names go after the walk's prefix cut to this
    std::string name;           // in the folder above
    FileIdentity identity;
    Folder folder;  // null while let go
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
    std::vector<std::shared_ptr<FolderAhead>> below;  // by entry, those listed ahead
};

// The descent's own descriptors, whatever its depth. Files on their way to a worker and folders
// listed ahead hold theirs besides, within the jobs' descriptor budget.
inline constexpr std::size_t maxOpenFolders = 32;

enum class ListState : std::uint8_t { Unopened, Open, Closed };

// What a folder's listing showed of the entries git reads there, Missing where there is none, so
// that nobody needs to look them up by name again.
struct GitEntriesSeen {
    EntryKind git = EntryKind::Missing;
    EntryKind attributes = EntryKind::Missing;
};

// A folder -r descends into, named or the current one: open, with the path its entries' names go
// after (`prefix`) and the one shown for it.
struct Descent {
    Folder folder;
    std::string path;
    std::string prefix;
};

// The walk's place; a plain record, driven by nextItem. What to walk it reads from the options.
struct Walk {
    const ScanOptions* options = nullptr;
    std::span<const std::string> operands;  // the options' operands, or "-" alone
    std::size_t nextOperand = 0;
    ListState listState = ListState::Closed;  // the --files0-from list
    InputFile list;
    std::vector<std::uint8_t> listBuffer;
    std::size_t listAt = 0;
    std::size_t listEnd = 0;
    std::vector<WalkFolder> folders;  // the descent in progress, innermost last
    // Put before each name of the innermost folder; each outer folder's is a start of it, so a
    // deep tree holds its path once, not once per level.
    std::string prefix;
    // A folder whose listing failed waits here until the descent above it hands it out.
    std::optional<WorkItem> waiting;
    ListingAhead* ahead = nullptr;  // set when other threads list folders ahead of the walk
    // Told of each folder it enters: the prefix of its entries' paths, the paths of the files it
    // will hand out, in walk order, what its listing showed of git's entries there (when known),
    // and, when given, what to call once their rules are ready (from another thread); false
    // when that will not be called.
    std::function<bool(const std::string&, const std::vector<std::string>&, const GitEntriesSeen*,
                       std::function<void()>)>
        announce;
    // Set when the folders -r descends into are handed out whole (nextStep), for others to walk.
    bool descentsApart = false;
    std::optional<Descent> descent;  // the folder to descend into next, met but not handed out
};

// The walk refers to `options` to its end.
Walk startWalk(const ScanOptions& options);

// From now on the folders the walk will enter are listed ahead through `ahead`, which must
// outlive the walk's descent.
void listAheadOfWalk(Walk& walk, ListingAhead& ahead);

// The next file to check, or false when there is none left.
bool nextItem(Walk& walk, WorkItem& item);

// With descentsApart: the next file to check, or the next folder to descend into (`descent`
// set), or false when there is neither left.
bool nextStep(Walk& walk, WorkItem& item, std::optional<Descent>& descent);

// An item that prints why the walk failed at `shown` and checks nothing.
WorkItem errorItem(const std::string& shown, std::string error);

// Whether -r checks the file `name` it found (--include and --exclude).
bool foundFileWanted(const ScanOptions& options, const std::string& name);

// The path names inside the folder at `path` go after.
std::string prefixFor(const std::string& path);

}  // namespace crlscan
