// SPDX-License-Identifier: BSD-2-Clause
// The files to check, one at a time in the order they are named and walked: operands,
// --files0-from lists, -r descents in byte order of the names, --include/--exclude filters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crlscan/options/options.h"
#include "crlscan/system/files.h"

namespace crlscan {

enum class Origin : std::uint8_t {
    Named,          // an operand
    Found,          // met while descending with -r
    Listed,         // read from --files0-from
    StandardInput,  // no operand, or "-"
};

struct WorkItem {
    std::string path;   // as opened
    std::string shown;  // as printed: the path, or the label of standard input
    Origin origin = Origin::Named;
    std::string error;  // set when the walk itself failed here: print it, check nothing
};

struct WalkFolder {
    std::string prefix;  // put before each entry's name
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
};

enum class ListState : std::uint8_t { Unopened, Open, Closed };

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
    // A folder whose listing failed waits here until the descent above it hands it out.
    std::optional<WorkItem> waiting;
};

// The walk refers to `options` to its end.
Walk startWalk(const ScanOptions& options);

// The next file to check, or false when there is none left.
bool nextItem(Walk& walk, WorkItem& item);

}  // namespace crlscan
