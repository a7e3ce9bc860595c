// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/walk/walk.h"

#include <algorithm>
#include <utility>

#include "crlscan/walk/glob.h"
#include "crlscan/walk/paths.h"

namespace crlscan {

namespace {

constexpr std::size_t listBlock = 64 * 1024;

bool anyMatches(const std::vector<std::string>& globs, const std::string& name, NameMatch how) {
    return std::any_of(globs.begin(), globs.end(),
                       [&](const std::string& glob) { return globMatches(glob, name, how); });
}

bool fileWanted(const Walk& walk, const std::string& name, NameMatch how) {
    if (anyMatches(walk.options->excludes, name, how)) return false;
    return walk.options->includes.empty() || anyMatches(walk.options->includes, name, how);
}

WorkItem fileItem(const std::string& path, Origin origin) {
    WorkItem item;
    item.path = path;
    item.shown = path;
    item.origin = origin;
    return item;
}

// Lets go of the shallowest descriptors but the descent's first (nothing above it to reopen it
// from) and the innermost, so that at most maxOpenFolders stay open.
void limitOpenFolders(Walk& walk) {
    std::size_t open = 0;
    for (const WalkFolder& folder : walk.folders) open += folder.folder != nullptr;
    for (std::size_t at = 1; open > maxOpenFolders && at + 1 < walk.folders.size(); ++at) {
        if (walk.folders[at].folder == nullptr) continue;
        walk.folders[at].folder.reset();
        --open;
    }
}

// Starts the descent into the open folder, its entries in byte order.
void enterFolder(Walk& walk, Folder folder, FolderListing listing,
                 std::vector<std::shared_ptr<FolderAhead>> below, const std::string& path, std::string prefix,
                 std::string name) {
    if (!listing.error.empty()) {
        walk.waiting = errorItem(path, listing.error);
        return;
    }
    if (below.empty() && walk.ahead != nullptr)
        below = offerBelow(*walk.options, *walk.ahead, folder, listing.entries);
    const FileIdentity identity = folder->identity;
    walk.prefix = std::move(prefix);
    if (walk.announce) {
        std::vector<std::string> paths;
        for (const FolderEntry& entry : listing.entries) {
            if (entry.kind == EntryKind::File && fileWanted(walk, entry.name, NameMatch::Whole))
                paths.push_back(walk.prefix + entry.name);
        }
        (void)walk.announce(walk.prefix, paths, nullptr, {});
    }
    walk.folders.push_back({walk.prefix.size(), std::move(name), identity, std::move(folder),
                            std::move(listing.entries), 0, std::move(below)});
    limitOpenFolders(walk);
}

void enterFolder(Walk& walk, Folder folder, const std::string& path, std::string prefix, std::string name) {
    FolderListing listing = sortedListing(*folder);
    enterFolder(walk, std::move(folder), std::move(listing), {}, path, std::move(prefix), std::move(name));
}

// The innermost folder's descriptor, opened again if it was let go: down from the nearest open
// one, each folder on the way checked to be the one listed. The reason when it cannot be.
std::string reopenInnermost(Walk& walk) {
    std::size_t at = walk.folders.size() - 1;
    while (walk.folders[at].folder == nullptr) --at;
    const std::size_t from = at;
    std::string error;
    for (++at; at < walk.folders.size() && error.empty(); ++at) {
        WalkFolder& folder = walk.folders[at];
        FolderOpen opened = openChildFolder(*walk.folders[at - 1].folder, folder.name);
        if (opened.folder && opened.folder->identity == folder.identity) {
            folder.folder = std::move(opened.folder);
            // Those on the way down are let go as it goes but the deepest few: a deep tree
            // would otherwise hold one descriptor a level until the innermost is open.
            if (at - from >= maxOpenFolders) walk.folders[at + 1 - maxOpenFolders].folder.reset();
        } else {
            error = opened.error.empty() ? "folder replaced during the walk" : opened.error;
        }
    }
    limitOpenFolders(walk);
    return error;
}

// The folder `entry` of the innermost folder, the one at `at` among its entries, entered: as
// listed ahead, or opened and listed now.
void enterEntry(Walk& walk, const FolderEntry& entry, std::size_t at, const std::string& path) {
    WalkFolder& folder = walk.folders.back();
    std::shared_ptr<FolderAhead> ahead;
    if (at < folder.below.size()) ahead = std::move(folder.below[at]);
    FolderOpen opened;
    FolderListing listing;
    std::vector<std::shared_ptr<FolderAhead>> below;
    if (ahead) {
        listOrAwait(*walk.options, *ahead);
        opened = std::move(ahead->opened);
        listing = std::move(ahead->listing);
        below = std::move(ahead->below);
        ahead.reset();
    } else {
        opened = openChildFolder(*folder.folder, entry.name);
        if (opened.folder) listing = sortedListing(*opened.folder);
    }
    // A folder swapped for a link or a file since the listing is not entered.
    if (!opened.folder && !opened.error.empty()) walk.waiting = errorItem(path, opened.error);
    if (opened.folder)
        enterFolder(walk, std::move(opened.folder), std::move(listing), std::move(below), path,
                    prefixFor(path), entry.name);
}

// The folder entry `entry` of the innermost folder, the one at `at`: a file handed out, or a
// folder entered.
bool takeEntry(Walk& walk, const FolderEntry& entry, std::size_t at, WorkItem& item) {
    const WalkFolder& folder = walk.folders.back();
    const std::string path = walk.prefix + entry.name;
    switch (entry.kind) {
        case EntryKind::File:
        case EntryKind::Other:  // a FIFO, socket or device: named with -v, never opened
            if (!fileWanted(walk, entry.name, NameMatch::Whole)) return false;
            item = fileItem(path, Origin::Found);
            item.folder = folder.folder;
            item.name = entry.name;
            item.listedAs = entry.kind;
            return true;
        case EntryKind::Directory:
            if (descendsInto(*walk.options, entry)) enterEntry(walk, entry, at, path);
            return false;
        default: return false;  // symbolic links met on the way
    }
}

bool handWaiting(Walk& walk, WorkItem& item) {
    if (!walk.waiting) return false;
    item = std::move(*walk.waiting);
    walk.waiting.reset();
    return true;
}

// The next file of the descent in progress.
bool nextFound(Walk& walk, WorkItem& item) {
    while (!walk.folders.empty()) {
        if (handWaiting(walk, item)) return true;
        WalkFolder& folder = walk.folders.back();
        if (folder.next == folder.entries.size()) {
            walk.folders.pop_back();
            if (!walk.folders.empty()) walk.prefix.resize(walk.folders.back().prefixEnd);
            continue;
        }
        if (folder.folder == nullptr) {
            if (const std::string error = reopenInnermost(walk); !error.empty()) {
                folder.next = folder.entries.size();
                item = errorItem(walk.prefix.substr(0, walk.prefix.size() - 1), error);
                return true;
            }
        }
        const std::size_t at = folder.next++;
        const FolderEntry entry = folder.entries[at];
        if (takeEntry(walk, entry, at, item)) return true;
    }
    return handWaiting(walk, item);
}

#ifdef _WIN32
constexpr const char* separators = "/\\";
#else
constexpr const char* separators = "/";
#endif

// Whether a folder on the way to a listed name is one --exclude-dir leaves out, as -r would.
bool inExcludedFolder(const Walk& walk, const std::string& name) {
    std::size_t start = 0;
    for (std::size_t end = name.find_first_of(separators); end != std::string::npos;
         end = name.find_first_of(separators, start)) {
        const std::string part = name.substr(start, end - start);
        if (!part.empty() && anyMatches(walk.options->excludeDirs, part, NameMatch::Whole)) return true;
        start = end + 1;
    }
    return false;
}

// A listed name is taken as -r takes what it finds: a symbolic link is passed over; so is a
// folder (git lists a submodule so) unless -r descends into it, and a name that is gone (git
// still tracks a deleted file), both named with -v. Whether there is an item, or nothing when
// the name is taken as a name given.
std::optional<bool> listedItem(const Walk& walk, const std::string& name, WorkItem& item) {
    if (inExcludedFolder(walk, name)) return false;
    const PathKind own = pathKind(name, Links::NotFollowed);
    if (own.kind == EntryKind::Link) return false;
    const char* skipped = nullptr;
    if (own.kind == EntryKind::Missing && own.absent) skipped = "deleted";
    if (own.kind == EntryKind::Directory && !walk.options->recursive) skipped = "submodule";
    if (skipped == nullptr) return std::nullopt;
    item = fileItem(name, Origin::Listed);
    item.skipped = skipped;
    return true;
}

// A name from the command line or from a list.
bool nameItem(Walk& walk, const std::string& name, Origin origin, WorkItem& item) {
    if (origin == Origin::Listed) {
        if (const std::optional<bool> taken = listedItem(walk, name, item)) return *taken;
    }
    const PathKind kind = pathKind(name, Links::Followed);
    if (kind.kind == EntryKind::Directory) {
        if (!walk.options->recursive) {
            item = errorItem(name, "Is a directory");
            return true;
        }
        // "dir/" is excluded as "dir" is.
        const std::string bare(withoutTrailingSeparators(name));
        if (anyMatches(walk.options->excludeDirs, bare, NameMatch::AnySuffix)) return false;
        FolderOpen opened = openNamedFolder(name);
        if (!opened.folder) {
            item = errorItem(name, opened.error);
            return true;
        }
        if (walk.descentsApart) {
            walk.descent = Descent{std::move(opened.folder), name, prefixFor(name)};
            return true;
        }
        enterFolder(walk, std::move(opened.folder), name, prefixFor(name), name);
        return nextFound(walk, item);
    }
    if (kind.kind != EntryKind::Missing && !fileWanted(walk, name, NameMatch::AnySuffix)) return false;
    item = fileItem(name, origin);  // a missing file is reported when it is opened
    return true;
}

enum class ListStep : std::uint8_t { Item, Skipped, End };

// The next NUL-terminated name of the list.
ListStep nextListed(Walk& walk, WorkItem& item) {
    if (walk.listState == ListState::Unopened) {
        const std::string& source = *walk.options->files0From;
        walk.listState = ListState::Closed;  // until it is open
        if (source == "-") {
            walk.list = standardInput();
        } else {
            OpenResult opened = openForReading(source);
            if (!opened.error.empty()) {
                item = errorItem(source, opened.error);
                return ListStep::Item;
            }
            walk.list = opened.file;
            if (opened.kind == EntryKind::Directory) {
                closeFile(walk.list);
                item = errorItem(source, "Is a directory");
                return ListStep::Item;
            }
            if (opened.kind != EntryKind::File) {
                if (const std::string error = startReading(walk.list); !error.empty()) {
                    closeFile(walk.list);
                    item = errorItem(source, error);
                    return ListStep::Item;
                }
            }
        }
        walk.listState = ListState::Open;
        walk.listBuffer.resize(listBlock);
    }
    std::string name;
    while (walk.listState == ListState::Open) {
        if (walk.listAt == walk.listEnd) {
            const ReadResult got = readFull(walk.list, walk.listBuffer);
            walk.listAt = 0;
            walk.listEnd = got.count;
            if (!got.error.empty() || got.count == 0) {
                closeFile(walk.list);
                walk.listState = ListState::Closed;
                if (!got.error.empty()) {
                    item = errorItem("--files0-from", got.error);
                    return ListStep::Item;
                }
                if (name.empty()) return ListStep::End;
                break;  // a last name without its NUL
            }
        }
        const auto* start = walk.listBuffer.data() + walk.listAt;
        const auto* end = walk.listBuffer.data() + walk.listEnd;
        const auto* nul = std::find(start, end, std::uint8_t{0});
        name.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(nul - start));
        walk.listAt = static_cast<std::size_t>(nul - walk.listBuffer.data());
        if (nul != end) {
            ++walk.listAt;
            break;
        }
    }
    if (name.empty()) {
        item = errorItem("--files0-from", "invalid zero-length file name");
        return ListStep::Item;
    }
    return nameItem(walk, name, Origin::Listed, item) ? ListStep::Item : ListStep::Skipped;
}

}  // namespace

Walk startWalk(const ScanOptions& options) {
    static const std::string standardInputOnly[] = {"-"};
    Walk walk;
    walk.options = &options;
    walk.operands = options.operands;
    if (options.files0From) {
        walk.listState = ListState::Unopened;
    } else if (options.operands.empty() && !options.recursive) {
        walk.operands = standardInputOnly;
    } else if (options.operands.empty()) {
        // As grep does, the names under the current folder are shown without "./".
        FolderOpen opened = openNamedFolder(".");
        if (opened.folder) {
            walk.descent = Descent{std::move(opened.folder), ".", ""};
        } else {
            walk.waiting = errorItem(".", opened.error);
        }
    }
    return walk;
}

void listAheadOfWalk(Walk& walk, ListingAhead& ahead) {
    walk.ahead = &ahead;
    // The folder entered when the walk started has not offered its folders yet.
    for (WalkFolder& folder : walk.folders) {
        if (folder.below.empty() && folder.folder != nullptr)
            folder.below = offerBelow(*walk.options, ahead, folder.folder, folder.entries);
    }
}

std::string prefixFor(const std::string& path) {
    return joinPath(path, "");
}

bool foundFileWanted(const ScanOptions& options, const std::string& name) {
    if (anyMatches(options.excludes, name, NameMatch::Whole)) return false;
    return options.includes.empty() || anyMatches(options.includes, name, NameMatch::Whole);
}

WorkItem errorItem(const std::string& shown, std::string error) {
    WorkItem item;
    item.shown = shown;
    item.error = std::move(error);
    return item;
}

bool nextStep(Walk& walk, WorkItem& item, std::optional<Descent>& descent) {
    const bool found = walk.descent.has_value() || nextItem(walk, item);
    descent = std::exchange(walk.descent, std::nullopt);
    return found;
}

bool nextItem(Walk& walk, WorkItem& item) {
    // The current folder, met when the walk started, entered here when the walk descends itself.
    if (walk.descent && !walk.descentsApart) {
        Descent start = std::move(*walk.descent);
        walk.descent.reset();
        enterFolder(walk, std::move(start.folder), start.path, start.prefix, start.path);
    }
    for (;;) {
        if (nextFound(walk, item)) return true;
        if (walk.listState != ListState::Closed) {
            const ListStep step = nextListed(walk, item);
            if (step == ListStep::Item) return true;
            if (step == ListStep::End) return false;
            continue;
        }
        if (walk.nextOperand == walk.operands.size()) return false;
        const std::string& name = walk.operands[walk.nextOperand++];
        if (name == "-") {
            item = fileItem("-", Origin::StandardInput);
            item.shown = walk.options->label.value_or("-");
            return true;
        }
        if (nameItem(walk, name, Origin::Named, item)) return true;
    }
}

}  // namespace crlscan
