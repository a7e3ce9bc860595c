// SPDX-License-Identifier: BSD-2-Clause
// Checking files in parallel: the walk hands out files in order, N workers check them, and
// each file's output reaches the standard streams whole and in walk order, whatever N is.
// Every buffer is bounded: a file whose output outgrows its buffer waits for its turn and then
// writes as it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crlscan/walk/walk.h"

namespace crlscan {

struct OrderedOutput;
struct WorkerBatch;

// One file's output on its way out. Append, then call flushWhenFull.
struct ItemOutput {
    OrderedOutput* shared = nullptr;
    std::uint64_t sequence = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
    // The files a worker took together with this one; the earlier ones are finished before
    // this one waits for its turn.
    WorkerBatch* batch = nullptr;
};

// Writes the buffered output once it is large, after waiting for this file's turn.
void flushWhenFull(ItemOutput& output);

struct ItemResult {
    bool faulty = false;
    bool trouble = false;
};

using ScanItem = std::function<ItemResult(const WorkItem&, ItemOutput&, std::vector<std::uint8_t>& buffer)>;

struct JobsResult {
    bool faulty = false;
    bool trouble = false;
    std::string writeError;  // the reason a write to a standard stream failed, if one did
};

// With `oneNameAtATime` (--fix), a file named more than once (twice, through a link, by
// overlapping descents) is worked on under one name at a time, in walk order: a later name
// waits until the earlier one is checked and repaired, as with one job, so that it sees the
// file as the repair left it and two repairs never race.
JobsResult runJobs(Walk& walk, unsigned jobs, const ScanItem& scan, bool oneNameAtATime);

}  // namespace crlscan
