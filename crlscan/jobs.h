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

struct ItemOutput;

// Where the files a worker took together hand their output, in their order; each pool has its
// own. writeInTurn hands over the batch's files before `output`, waits for its turn, and writes
// what it holds.
class WorkerBatch {
public:
    virtual void writeInTurn(ItemOutput& output) = 0;
    virtual bool writeFailed() const = 0;

protected:
    WorkerBatch() = default;
    WorkerBatch(const WorkerBatch&) = default;
    WorkerBatch& operator=(const WorkerBatch&) = default;
    ~WorkerBatch() = default;
};

// One file's output on its way out. Append, then call flushWhenFull.
struct ItemOutput {
    // The files its worker took together with this one, and where their output goes; the
    // earlier ones are finished before this one waits for its turn.
    WorkerBatch* batch = nullptr;
    std::uint64_t sequence = 0;  // the file's place in the walk
    std::string out;             // for standard output
    std::string err;             // for standard error
    // Run once the file's whole output has gone out, in walk order (the SARIF log lays its
    // results out so).
    std::function<void()> inTurn;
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
// file as the repair left it and two repairs never race. Otherwise the folders of a descent
// are listed by the workers themselves (treejobs.h).
JobsResult runJobs(Walk& walk, unsigned jobs, const MakeScan& makeScan, SameFile sameFile);

// Totals of files and of runs, added up.
void addResult(JobsResult& total, const ItemResult& result);
void addTotal(JobsResult& total, const JobsResult& one);

// Writes `bytes` to a standard stream under `order`'s rule: once a write to standard output
// has failed (its reason kept in `writeError`), nothing more goes out.
void writeInOrder(std::string& writeError, std::string& out, std::string& err);

// A file's output is written once it reaches this size (when it is its turn).
inline constexpr std::size_t flushSize = 64 * 1024;
// Finished files wait for their turn with at most this much output held in all.
inline constexpr std::size_t heldLimit = 4 * 1024 * 1024;
// Files handed over together.
inline constexpr std::size_t chunkFiles = 64;

// Descriptors held at once, at most: 16 of the process's own (the standard streams among them)
// and the walk's maxOpenFolders; then, within half of what the open-file limit leaves, for each
// worker and for the walk's chunk a file and chunkFolders folders (fewer workers when even one
// folder each does not fit), and with what is left folders listed ahead (two descriptors each)
// and the folders of queued files (which may pass their limit by one chunk). At most 128 are
// listed ahead and 256 held by queued files, whatever the limit.
struct Budget {
    unsigned workers = 1;
    std::size_t chunkFolders = 1;
    std::size_t foldersAhead = 0;
    std::size_t queuedFolders = 1;
};

Budget descriptorBudget(unsigned jobs, std::size_t openFiles);

}  // namespace crlscan
