// SPDX-License-Identifier: BSD-2-Clause
// Folders of a -r descent listed ahead of the walk by other threads, so that the walk, which
// hands out files in order, finds most listings made. Owns the budget of such folders.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crlscan/options/options.h"
#include "crlscan/system/files.h"

namespace crlscan {

enum class AheadState : std::uint8_t { Waiting, Listing, Listed };

struct ListingAhead;

// One folder to list ahead: `name` in `parent`, opened through it as the walk opens it (a link
// is not followed). Once Listed, what the walk would have found: the folder or why not, its
// entries in byte order, and the folders below it listed ahead in their turn (by entry, null
// where none is).
struct FolderAhead {
    ListingAhead* owner = nullptr;
    Folder parent;  // let go once the folder is open
    std::string name;
    std::atomic<AheadState> state{AheadState::Waiting};
    FolderOpen opened;
    FolderListing listing;
    std::vector<std::shared_ptr<FolderAhead>> below;
    FolderAhead() = default;
    FolderAhead(const FolderAhead&) = delete;
    FolderAhead& operator=(const FolderAhead&) = delete;
    ~FolderAhead();
};

// Where folders to list ahead go, and how many may be alive at once. Each alive holds at most
// two descriptors (its own and, until it is open, its parent's), so `limit` bounds what listing
// ahead adds to the walk's own descriptors.
struct ListingAhead {
    std::size_t limit = 0;
    std::atomic<std::size_t> alive{0};
    // Hands folders to the threads that list them, first one first; may be left empty.
    std::function<void(const std::vector<std::shared_ptr<FolderAhead>>&)> offer;
    // Waits until another thread has listed `folder`.
    std::function<void(const FolderAhead&)> awaitListed;
    // Called once a folder is listed.
    std::function<void()> listed;
};

// The listing in byte order of the names (std::string compares as unsigned).
FolderListing sortedListing(const OpenFolder& folder);

// Whether -r goes into the folder entry `entry` (version control folders and --exclude-dir
// ones are passed by).
bool descendsInto(const ScanOptions& options, const FolderEntry& entry);

// The folders among `entries` of `folder` to list ahead, as many as the budget allows, offered
// to the listing threads; the result has one place per entry.
std::vector<std::shared_ptr<FolderAhead>> offerBelow(const ScanOptions& options, ListingAhead& ahead,
                                                     const Folder& folder,
                                                     const std::vector<FolderEntry>& entries);

// Lists `folder` if no other thread has started to; false when one has.
bool listAhead(const ScanOptions& options, FolderAhead& folder);

// Lists `folder` here or waits for the thread listing it.
void listOrAwait(const ScanOptions& options, FolderAhead& folder);

}  // namespace crlscan
