// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/jobs.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "crlscan/system/files.h"

namespace crlscan {

namespace {

// A file's output is written once it reaches this size (when it is its turn).
constexpr std::size_t flushSize = 64 * 1024;
// Finished files wait for their turn with at most this much output held in all.
constexpr std::size_t heldLimit = 4 * 1024 * 1024;

// Output in walk order: a finished file's output goes out once every earlier file's has, and
// is held until then. Owns the turn, the held output and the first failed write.
struct OutputOrder {
    struct Held {
        std::string out;
        std::string err;
    };
    std::mutex lock;
    std::condition_variable turnMoved;  // the turn moved on or held output went out
    int waiters = 0;
    std::uint64_t turn = 0;  // the file whose output goes out now
    std::map<std::uint64_t, Held> held;
    std::size_t heldBytes = 0;
    std::string writeError;
};

std::size_t sizeOf(const ItemOutput& output) {
    return output.out.size() + output.err.size();
}

// Called with the lock held. Once a write to standard output has failed, nothing more goes out,
// so that what the run prints does not depend on how many files were under way.
void writeOut(OutputOrder& order, std::string& out, std::string& err) {
    const bool stopped = !order.writeError.empty();
    if (!stopped && !out.empty()) order.writeError = writeStream(Stream::Output, out);
    if (!stopped && !err.empty()) (void)writeStream(Stream::Error, err);
    out.clear();
    err.clear();
}

// A file is done: its output goes out now if it is its turn, or waits among the held ones.
void handOverLocked(OutputOrder& order, std::unique_lock<std::mutex>& guard, ItemOutput& output) {
    const auto mayGoOn = [&] {
        return order.turn == output.sequence || order.heldBytes + sizeOf(output) <= heldLimit;
    };
    if (!mayGoOn()) {
        ++order.waiters;
        order.turnMoved.wait(guard, mayGoOn);
        --order.waiters;
    }
    if (order.turn != output.sequence) {
        order.heldBytes += sizeOf(output);
        order.held[output.sequence] = {std::move(output.out), std::move(output.err)};
        return;
    }
    writeOut(order, output.out, output.err);
    ++order.turn;
    for (auto next = order.held.begin(); next != order.held.end() && next->first == order.turn;
         next = order.held.erase(next)) {
        order.heldBytes -= next->second.out.size() + next->second.err.size();
        writeOut(order, next->second.out, next->second.err);
        ++order.turn;
    }
    if (order.waiters > 0) order.turnMoved.notify_all();
}

// Finished files, in walk order, handed over under one lock.
void handOver(OutputOrder& order, std::span<ItemOutput> outputs) {
    if (outputs.empty()) return;
    std::unique_lock guard(order.lock);
    for (ItemOutput& output : outputs) handOverLocked(order, guard, output);
}

// Writes the file's output so far, once its turn has come.
void writeInTurn(OutputOrder& order, ItemOutput& output) {
    std::unique_lock guard(order.lock);
    if (order.turn != output.sequence) {
        ++order.waiters;
        order.turnMoved.wait(guard, [&] { return order.turn == output.sequence; });
        --order.waiters;
    }
    writeOut(order, output.out, output.err);
}

bool writeFailed(OutputOrder& order) {
    const std::lock_guard guard(order.lock);
    return !order.writeError.empty();
}

// A file on its way to a worker. When names of one file take turns: the file, and the place in
// the walk of its name handed out before when that one is not done yet.
struct Queued {
    std::uint64_t sequence = 0;
    WorkItem item;
    std::optional<FileIdentity> identity;
    std::optional<std::uint64_t> after;
};

// The files between the walk and the workers, in walk order. Bounded: the walk waits while it
// is full and is woken once it is half empty, so that it refills it in one go.
struct WorkQueue {
    std::mutex lock;
    std::condition_variable workAdded;  // the queue gained a file, or the walk ended
    std::condition_variable roomMade;   // the queue is half empty
    std::deque<Queued> files;
    std::size_t limit = 0;
    unsigned workers = 1;
    int idleWorkers = 0;
    bool walkerWaits = false;
    bool walkDone = false;
};

void waitForRoom(WorkQueue& queue) {
    std::unique_lock guard(queue.lock);
    if (queue.files.size() < queue.limit) return;
    queue.walkerWaits = true;
    queue.roomMade.wait(guard, [&] { return queue.files.size() <= queue.limit / 2; });
    queue.walkerWaits = false;
}

void addWork(WorkQueue& queue, Queued queued) {
    const std::lock_guard guard(queue.lock);
    queue.files.push_back(std::move(queued));
    if (queue.idleWorkers > 0) queue.workAdded.notify_one();
}

void endWork(WorkQueue& queue) {
    const std::lock_guard guard(queue.lock);
    queue.walkDone = true;
    queue.workAdded.notify_all();
}

// The next files in walk order, waiting for them; false once the walk has ended and every
// file is taken.
bool takeWork(WorkQueue& queue, std::vector<Queued>& taken) {
    taken.clear();
    std::unique_lock guard(queue.lock);
    if (queue.files.empty() && !queue.walkDone) {
        ++queue.idleWorkers;
        queue.workAdded.wait(guard, [&] { return !queue.files.empty() || queue.walkDone; });
        --queue.idleWorkers;
    }
    if (queue.files.empty()) return false;
    // A few files at a time when there are plenty, for fewer trips through the locks.
    const std::size_t count = std::clamp<std::size_t>(queue.files.size() / (2 * queue.workers), 1, 8);
    for (std::size_t n = 0; n < count; ++n) {
        taken.push_back(std::move(queue.files.front()));
        queue.files.pop_front();
    }
    if (queue.walkerWaits && queue.files.size() <= queue.limit / 2) queue.roomMade.notify_one();
    return true;
}

// Names of one file take turns: each file's latest name handed out, and the names handed out
// and not done yet. Both hold only files in flight.
struct NameTurns {
    std::mutex lock;
    std::condition_variable nameDone;  // a name of a file that others may wait for is done
    std::map<FileIdentity, std::uint64_t> latestName;
    std::set<std::uint64_t> inFlight;
};

// Makes `sequence` the file's latest name; gives the name before it when that is in flight.
std::optional<std::uint64_t> takeTurn(NameTurns& turns, const FileIdentity& file, std::uint64_t sequence) {
    const std::lock_guard guard(turns.lock);
    turns.inFlight.insert(sequence);
    const auto [latest, first] = turns.latestName.try_emplace(file, sequence);
    if (first) return std::nullopt;
    const std::uint64_t earlier = latest->second;
    latest->second = sequence;
    return earlier;
}

void waitForTurn(NameTurns& turns, std::uint64_t earlier) {
    std::unique_lock guard(turns.lock);
    turns.nameDone.wait(guard, [&] { return !turns.inFlight.contains(earlier); });
}

void endTurn(NameTurns& turns, const FileIdentity& file, std::uint64_t sequence) {
    const std::lock_guard guard(turns.lock);
    turns.inFlight.erase(sequence);
    const auto latest = turns.latestName.find(file);
    if (latest != turns.latestName.end() && latest->second == sequence) turns.latestName.erase(latest);
    turns.nameDone.notify_all();
}

void addResult(JobsResult& total, const ItemResult& result) {
    total.faulty = total.faulty || result.faulty;
    total.trouble = total.trouble || result.trouble;
    RunTotals& totals = total.totals;
    totals.checked += result.checked ? 1 : 0;
    totals.faulty += result.faulty ? 1 : 0;
    totals.faults += result.faults;
    totals.rewritten += result.rewritten ? 1 : 0;
    totals.binarySkipped += result.binarySkipped ? 1 : 0;
    totals.troubled += result.trouble ? 1 : 0;
}

void addTotal(JobsResult& total, const JobsResult& one) {
    total.faulty = total.faulty || one.faulty;
    total.trouble = total.trouble || one.trouble;
    total.totals.checked += one.totals.checked;
    total.totals.faulty += one.totals.faulty;
    total.totals.faults += one.totals.faults;
    total.totals.rewritten += one.totals.rewritten;
    total.totals.binarySkipped += one.totals.binarySkipped;
    total.totals.troubled += one.totals.troubled;
}

}  // namespace

// The files one worker took together, in walk order, and how many of them are handed over.
struct WorkerBatch {
    OutputOrder* order = nullptr;
    std::vector<ItemOutput> outputs;  // made before the first check, so that none moves
    std::size_t finished = 0;
};

namespace {

void startBatch(WorkerBatch& batch, const std::vector<Queued>& taken) {
    batch.outputs.clear();
    for (const Queued& queued : taken) batch.outputs.push_back({&batch, queued.sequence, {}, {}});
    batch.finished = 0;
}

// Hands over the batch's files before `upTo` (an index into it).
void finishUpTo(WorkerBatch& batch, std::size_t upTo) {
    if (upTo <= batch.finished) return;
    handOver(*batch.order, std::span(batch.outputs).subspan(batch.finished, upTo - batch.finished));
    batch.finished = upTo;
}

void work(WorkQueue& queue, OutputOrder& order, NameTurns& names, const MakeScan& makeScan,
          JobsResult& total) {
    const ScanItem scan = makeScan();
    std::vector<Queued> taken;
    WorkerBatch batch{&order, {}, 0};
    while (takeWork(queue, taken)) {
        startBatch(batch, taken);
        for (std::size_t n = 0; n < taken.size(); ++n) {
            const Queued& queued = taken[n];
            if (queued.after) {
                // The earlier name's turn to write may wait for the files taken before this one.
                finishUpTo(batch, n);
                waitForTurn(names, *queued.after);
            }
            // After a failed write to standard output no file is started.
            if (!writeFailed(order)) addResult(total, scan(queued.item, batch.outputs[n]));
            if (queued.identity) endTurn(names, *queued.identity, queued.sequence);
        }
        finishUpTo(batch, taken.size());
    }
}

// The walk fills the queue until it ends, or until nobody reads the output any more.
void handOutWork(Walk& walk, SameFile sameFile, WorkQueue& queue, NameTurns& names, OutputOrder& order) {
    WorkItem item;
    for (std::uint64_t sequence = 0; nextItem(walk, item); ++sequence) {
        Queued queued{sequence, std::move(item), std::nullopt, std::nullopt};
        // Looked up before any lock is taken: the workers need not wait for the system.
        if (sameFile == SameFile::OneNameAtATime && queued.item.error.empty() &&
            queued.item.origin != Origin::StandardInput) {
            queued.identity = queued.item.folder ? fileIdentity(*queued.item.folder, queued.item.name)
                                                 : fileIdentity(queued.item.path);
        }
        waitForRoom(queue);
        if (writeFailed(order)) return;
        if (queued.identity) queued.after = takeTurn(names, *queued.identity, queued.sequence);
        addWork(queue, std::move(queued));
    }
}

// One job: the walk and the checks take turns on this thread, with nothing to hand over.
JobsResult runAlone(Walk& walk, const MakeScan& makeScan) {
    const ScanItem scan = makeScan();
    OutputOrder order;
    WorkerBatch batch{&order, std::vector<ItemOutput>(1), 0};
    JobsResult total;
    WorkItem item;
    for (std::uint64_t sequence = 0; !writeFailed(order) && nextItem(walk, item); ++sequence) {
        batch.outputs[0] = {&batch, sequence, {}, {}};
        batch.finished = 0;
        addResult(total, scan(item, batch.outputs[0]));
        finishUpTo(batch, 1);
    }
    total.writeError = order.writeError;
    return total;
}

}  // namespace

void flushWhenFull(ItemOutput& output) {
    if (sizeOf(output) < flushSize) return;
    WorkerBatch& batch = *output.batch;
    // This file's turn comes only after the earlier files of its batch are handed over.
    finishUpTo(batch, static_cast<std::size_t>(&output - batch.outputs.data()));
    writeInTurn(*batch.order, output);
}

bool writeNowInTurn(ItemOutput& output) {
    WorkerBatch& batch = *output.batch;
    finishUpTo(batch, static_cast<std::size_t>(&output - batch.outputs.data()));
    writeInTurn(*batch.order, output);
    return !writeFailed(*batch.order);
}

JobsResult runJobs(Walk& walk, unsigned jobs, const MakeScan& makeScan, SameFile sameFile) {
    if (jobs == 1) return runAlone(walk, makeScan);
    WorkQueue queue;
    queue.limit = 64 + 16 * static_cast<std::size_t>(jobs);
    queue.workers = jobs;
    OutputOrder order;
    NameTurns names;
    std::vector<JobsResult> totals(jobs);
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (unsigned n = 0; n < jobs; ++n) {
        workers.emplace_back(work, std::ref(queue), std::ref(order), std::ref(names), std::cref(makeScan),
                             std::ref(totals[n]));
    }
    handOutWork(walk, sameFile, queue, names, order);
    endWork(queue);
    for (std::thread& worker : workers) worker.join();
    JobsResult total;
    for (const JobsResult& one : totals) addTotal(total, one);
    total.writeError = order.writeError;
    return total;
}

}  // namespace crlscan
