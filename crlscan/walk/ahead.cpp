// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/walk/ahead.h"

#include <algorithm>
#include <array>

#include "crlscan/walk/glob.h"

namespace crlscan {

// Lists folders before the walk reaches them, so that a listing thread and the walk can share the
// work. offerBelow picks the folders worth entering and hands them out within the budget;
// listAhead claims one, opens and lists it, then offers its own subfolders in turn. The walk calls
// listOrAwait, which does the listing itself if nobody has claimed the folder. The destructor
// gives back the place in the budget that offerBelow counted before it set the owner.
FolderAhead::~FolderAhead() {
    if (owner != nullptr) owner->alive.fetch_sub(1, std::memory_order_relaxed);
}

FolderListing sortedListing(const OpenFolder& folder) {
    FolderListing listing = listFolder(folder);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return listing;
}

namespace {

constexpr std::array<const char*, 3> versionControlFolders = {".git", ".hg", ".svn"};

// Compared as the file system compares names: on Windows ".GIT" is the repository's ".git".
bool isVersionControlFolder(const std::string& name) {
    return std::any_of(versionControlFolders.begin(), versionControlFolders.end(),
                       [&](const char* folder) { return globMatches(folder, name, NameMatch::Whole); });
}

}  // namespace

bool descendsInto(const ScanOptions& options, const FolderEntry& entry) {
    if (entry.kind != EntryKind::Directory || isVersionControlFolder(entry.name)) return false;
    return std::none_of(options.excludeDirs.begin(), options.excludeDirs.end(), [&](const std::string& glob) {
        return globMatches(glob, entry.name, NameMatch::Whole);
    });
}

std::vector<std::shared_ptr<FolderAhead>> offerBelow(const ScanOptions& options, ListingAhead& ahead,
                                                     const Folder& folder,
                                                     const std::vector<FolderEntry>& entries) {
    std::vector<std::shared_ptr<FolderAhead>> below;
    bool any = false;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        if (!descendsInto(options, entries[at])) continue;
        // The earlier folders are walked first, so they take the budget first.
        if (ahead.alive.fetch_add(1, std::memory_order_relaxed) >= ahead.limit) {
            // The failed claim is undone: with a limit of 2, earlier values 0 and 1 pass, the
            // third folder sees 2 and the count returns to 2.
            ahead.alive.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
        // Left empty when nothing is taken, which lets enterFolder offer again once the walk gets
        // there.
        if (below.empty()) below.resize(entries.size());
        below[at] = std::make_shared<FolderAhead>();
        below[at]->owner = &ahead;
        below[at]->parent = folder;
        below[at]->name = entries[at].name;
        any = true;
    }
    // Offered only when filled in, as a thread may claim a folder at once; places for entries not
    // taken are null.
    if (any) ahead.offer(below);
    return below;
}

bool listAhead(const ScanOptions& options, FolderAhead& folder) {
    AheadState waiting = AheadState::Waiting;
    // Whoever moves Waiting to Listing alone writes the plain fields until Listed is stored.
    if (!folder.state.compare_exchange_strong(waiting, AheadState::Listing, std::memory_order_acquire))
        return false;
    folder.opened = openChildFolder(*folder.parent, folder.name);
    folder.parent.reset();
    if (folder.opened.folder) {
        folder.listing = sortedListing(*folder.opened.folder);
        if (folder.listing.error.empty())
            folder.below = offerBelow(options, *folder.owner, folder.opened.folder, folder.listing.entries);
    }
    // In sequence with the walk's flag that it waits (folderDone): one of the two sees the other.
    folder.state.store(AheadState::Listed);
    folder.owner->listed();
    return true;
}

void listOrAwait(const ScanOptions& options, FolderAhead& folder) {
    // The claim also fails on a folder already Listed, so the wait may begin after listed() was
    // called.
    if (!listAhead(options, folder)) folder.owner->awaitListed(folder);
}

}  // namespace crlscan
