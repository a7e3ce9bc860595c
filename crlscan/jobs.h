// SPDX-License-Identifier: BSD-2-Clause
// Checking files in parallel: the walk hands out files in order, a chunk at a time, while N
// workers list its folders ahead of it and check the files; each file's output reaches the
// standard streams whole and in walk order, whatever N is. Every buffer is bounded: a file whose
// output outgrows its buffer waits for its turn and then writes as it goes; finished files wait
// for their turn with at most 4 MiB of output held in all; the files queued, the folders listed
// ahead and the descriptors they hold have limits of their own (jobs.cpp, descriptorBudget).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "crlscan/output/summary.h"
#include "crlscan/walk/walk.h"

namespace crlscan {

struct WorkerBatch;

// One file's output on its way out. Append, then call flushWhenFull.
struct ItemOutput {
    // The files its worker took together with this one, and where their output goes; the
    // earlier ones are finished before this one waits for its turn.
    WorkerBatch* batch = nullptr;
    std::uint64_t sequence = 0;  // the file's place in the walk
    std::string out;             // for standard output
    std::string err;             // for standard error
};

// Writes the buffered output once it is large, after waiting for this file's turn.
void flushWhenFull(ItemOutput& output);

// Writes the buffered output now, after waiting for this file's turn; false once a write to
// standard output has failed, for this file or an earlier one.
bool writeNowInTurn(ItemOutput& output);

struct ItemResult {
    bool faulty = false;
    bool trouble = false;
    // For the summary line.
    bool checked = false;
    bool binarySkipped = false;
    bool rewritten = false;
    std::int64_t faults = 0;
};

// Checks one file. Each worker makes its own with a MakeScan, so that what a check reuses from
// file to file (its read buffer) belongs to one thread.
using ScanItem = std::function<ItemResult(const WorkItem&, ItemOutput&)>;
using MakeScan = std::function<ScanItem()>;

struct JobsResult {
    bool faulty = false;
    bool trouble = false;
    std::string writeError;  // the reason a write to a standard stream failed, if one did
    RunTotals totals;
};

enum class SameFile : std::uint8_t {
    AnyTime,         // names of one file are checked side by side
    OneNameAtATime,  // see runJobs
};

// With OneNameAtATime (--fix), a file named more than once (twice, through a link, by
// overlapping descents) is worked on under one name at a time, in walk order: a later name
// waits until the earlier one is checked and repaired, as with one job, so that it sees the
// file as the repair left it and two repairs never race.
JobsResult runJobs(Walk& walk, unsigned jobs, const MakeScan& makeScan, SameFile sameFile);

}  // namespace crlscan
