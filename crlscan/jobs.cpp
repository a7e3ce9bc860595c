// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/jobs.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "crlscan/check/check.h"
#include "crlscan/system/files.h"

namespace crlscan {

namespace {

// A file's output is written once it reaches this size (when it is its turn).
constexpr std::size_t flushSize = 64 * 1024;
// Finished files wait for their turn with at most this much output held in all.
constexpr std::size_t heldLimit = 4 * 1024 * 1024;

struct Held {
    std::string out;
    std::string err;
};

// A file in the queue, and, when the same file was handed out before under another name that
// is not done yet, that name's place in the walk.
struct Queued {
    std::uint64_t sequence = 0;
    WorkItem item;
    std::optional<FileIdentity> identity;  // known only when names of one file must take turns
    std::optional<std::uint64_t> after;
};

}  // namespace

struct OrderedOutput {
    std::mutex lock;
    // Each wait has its own signal, so that a change wakes only the threads it concerns.
    std::condition_variable turnMoved;  // the turn moved on or held output went out
    std::condition_variable workAdded;  // the queue gained a file, or the walk ended
    std::condition_variable roomMade;   // the queue lost a file
    std::condition_variable nameDone;   // a name of a file that others wait for is done
    int turnWaiters = 0;
    int idleWorkers = 0;
    bool walkerWaits = false;
    std::uint64_t turn = 0;  // the file whose output goes out now
    std::map<std::uint64_t, Held> held;
    std::size_t heldBytes = 0;
    std::string writeError;

    // Work queue, filled by the walk, emptied by the workers, in order.
    std::deque<Queued> queue;
    // Names of one file take turns: each file's latest name handed out, and the names handed
    // out and not done yet. Both hold only files in flight.
    std::map<FileIdentity, std::uint64_t> latestName;
    std::set<std::uint64_t> namesInFlight;
    std::size_t queueLimit = 0;
    bool walkDone = false;
    bool faulty = false;
    bool trouble = false;
};

// The files one worker took together, in order, and how many of them are finished.
struct WorkerBatch {
    std::deque<ItemOutput> outputs;  // stays in place while later files are checked
    std::vector<ItemResult> results;
    std::size_t finished = 0;
};

namespace {

// Called with the lock held.
void writeOut(OrderedOutput& shared, std::string& out, std::string& err) {
    if (shared.writeError.empty() && !out.empty()) shared.writeError = writeStream(Stream::Output, out);
    if (!err.empty()) (void)writeStream(Stream::Error, err);
    out.clear();
    err.clear();
}

std::size_t sizeOf(const ItemOutput& output) {
    return output.out.size() + output.err.size();
}

// A file is done: its output goes out now if it is its turn, or waits among the held ones.
void finishLocked(std::unique_lock<std::mutex>& guard, ItemOutput& output, const ItemResult& result) {
    OrderedOutput& shared = *output.shared;
    shared.faulty = shared.faulty || result.faulty;
    shared.trouble = shared.trouble || result.trouble;
    const auto mayGoOn = [&] {
        return shared.turn == output.sequence || shared.heldBytes + sizeOf(output) <= heldLimit;
    };
    if (!mayGoOn()) {
        ++shared.turnWaiters;
        shared.turnMoved.wait(guard, mayGoOn);
        --shared.turnWaiters;
    }
    if (shared.turn != output.sequence) {
        shared.heldBytes += sizeOf(output);
        shared.held[output.sequence] = Held{std::move(output.out), std::move(output.err)};
        return;
    }
    writeOut(shared, output.out, output.err);
    ++shared.turn;
    for (auto next = shared.held.begin(); next != shared.held.end() && next->first == shared.turn;
         next = shared.held.erase(next)) {
        shared.heldBytes -= next->second.out.size() + next->second.err.size();
        writeOut(shared, next->second.out, next->second.err);
        ++shared.turn;
    }
    if (shared.turnWaiters > 0) shared.turnMoved.notify_all();
}

// Finishes the batch's files before `upTo` (an index into it).
void finishBatch(std::unique_lock<std::mutex>& guard, WorkerBatch& batch, std::size_t upTo) {
    for (; batch.finished < upTo; ++batch.finished) {
        finishLocked(guard, batch.outputs[batch.finished], batch.results[batch.finished]);
    }
}

void finishItem(ItemOutput& output, const ItemResult& result) {
    std::unique_lock guard(output.shared->lock);
    finishLocked(guard, output, result);
}

// Waits until the file's earlier name is done. The files this worker took before are finished
// first: the earlier name's turn to write may depend on them.
void waitForEarlierName(OrderedOutput& shared, WorkerBatch& batch, std::uint64_t earlier) {
    std::unique_lock guard(shared.lock);
    finishBatch(guard, batch, batch.outputs.size() - 1);
    shared.nameDone.wait(guard, [&] { return !shared.namesInFlight.contains(earlier); });
}

void nameIsDone(OrderedOutput& shared, const Queued& queued) {
    const std::lock_guard guard(shared.lock);
    shared.namesInFlight.erase(queued.sequence);
    const auto latest = shared.latestName.find(*queued.identity);
    if (latest != shared.latestName.end() && latest->second == queued.sequence)
        shared.latestName.erase(latest);
    shared.nameDone.notify_all();
}

void work(OrderedOutput& shared, const ScanItem& scan, unsigned jobs) {
    std::vector<std::uint8_t> buffer = makeCheckBuffer();
    std::vector<Queued> taken;
    WorkerBatch batch;
    for (;;) {
        taken.clear();
        {
            std::unique_lock guard(shared.lock);
            if (shared.queue.empty() && !shared.walkDone) {
                ++shared.idleWorkers;
                shared.workAdded.wait(guard, [&] { return !shared.queue.empty() || shared.walkDone; });
                --shared.idleWorkers;
            }
            if (shared.queue.empty()) return;
            // A few files at a time when there are plenty, for fewer trips through the lock.
            const std::size_t count = std::clamp<std::size_t>(shared.queue.size() / (2 * jobs), 1, 8);
            for (std::size_t n = 0; n < count; ++n) {
                taken.push_back(std::move(shared.queue.front()));
                shared.queue.pop_front();
            }
            // The walk is woken only once the queue is half empty, so that it refills it in one go.
            if (shared.walkerWaits && shared.queue.size() <= shared.queueLimit / 2)
                shared.roomMade.notify_one();
        }
        // The files taken together are finished together, under one lock.
        batch.outputs.clear();
        batch.results.clear();
        batch.finished = 0;
        for (Queued& queued : taken) {
            batch.outputs.push_back({&shared, queued.sequence, {}, {}, &batch});
            if (queued.after) waitForEarlierName(shared, batch, *queued.after);
            batch.results.push_back(scan(queued.item, batch.outputs.back(), buffer));
            if (queued.identity) nameIsDone(shared, queued);
        }
        std::unique_lock guard(shared.lock);
        finishBatch(guard, batch, batch.outputs.size());
    }
}

// One job: the walk and the checks take turns on this thread, with nothing to hand over.
JobsResult runAlone(OrderedOutput& shared, Walk& walk, const ScanItem& scan) {
    std::vector<std::uint8_t> buffer = makeCheckBuffer();
    std::uint64_t sequence = 0;
    WorkItem item;
    while (shared.writeError.empty() && nextItem(walk, item)) {
        ItemOutput output{&shared, sequence++, {}, {}, nullptr};
        finishItem(output, scan(item, output, buffer));
    }
    return {shared.faulty, shared.trouble, shared.writeError};
}

}  // namespace

void flushWhenFull(ItemOutput& output) {
    if (sizeOf(output) < flushSize) return;
    OrderedOutput& shared = *output.shared;
    std::unique_lock guard(shared.lock);
    // This file's turn comes only after the earlier files of its batch are finished.
    if (output.batch != nullptr) finishBatch(guard, *output.batch, output.batch->outputs.size() - 1);
    if (shared.turn != output.sequence) {
        ++shared.turnWaiters;
        shared.turnMoved.wait(guard, [&] { return shared.turn == output.sequence; });
        --shared.turnWaiters;
    }
    writeOut(shared, output.out, output.err);
}

JobsResult runJobs(Walk& walk, unsigned jobs, const ScanItem& scan, bool oneNameAtATime) {
    OrderedOutput shared;
    shared.queueLimit = 64 + 16 * static_cast<std::size_t>(jobs);
    if (jobs == 1) return runAlone(shared, walk, scan);
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (unsigned n = 0; n < jobs; ++n) workers.emplace_back(work, std::ref(shared), std::cref(scan), jobs);
    std::uint64_t sequence = 0;
    WorkItem item;
    while (nextItem(walk, item)) {
        Queued queued{sequence++, std::move(item), std::nullopt, std::nullopt};
        // Looked up outside the lock: the workers need not wait for the system.
        if (oneNameAtATime && queued.item.error.empty() && queued.item.origin != Origin::StandardInput) {
            queued.identity = fileIdentity(queued.item.path);
        }
        std::unique_lock guard(shared.lock);
        if (shared.queue.size() >= shared.queueLimit) {
            shared.walkerWaits = true;
            shared.roomMade.wait(guard, [&] { return shared.queue.size() <= shared.queueLimit / 2; });
            shared.walkerWaits = false;
        }
        if (!shared.writeError.empty()) break;  // nobody reads the rest
        if (queued.identity) {
            const auto [latest, first] = shared.latestName.try_emplace(*queued.identity, queued.sequence);
            if (!first) {
                queued.after = latest->second;
                latest->second = queued.sequence;
            }
            shared.namesInFlight.insert(queued.sequence);
        }
        shared.queue.push_back(std::move(queued));
        if (shared.idleWorkers > 0) shared.workAdded.notify_one();
    }
    {
        const std::lock_guard guard(shared.lock);
        shared.walkDone = true;
        shared.workAdded.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    return {shared.faulty, shared.trouble, shared.writeError};
}

}  // namespace crlscan
