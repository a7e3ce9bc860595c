// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "crlscan/system/files.h"
#include "crlscan/system/processors.h"
#include "crlscan/treejobs.h"
#include "crlscan/walk/ahead.h"

namespace crlscan {

namespace {

// Output in walk order: a finished file's output goes out once every earlier file's has, and
// is held until then. Owns the turn, the held output and the first failed write.
struct OutputOrder {
    struct Held {
        std::string out;
        std::string err;
        std::function<void()> inTurn;
    };
    std::mutex lock;
    std::condition_variable turnMoved;  // the turn moved on or held output went out
    int waiters = 0;
    std::uint64_t turn = 0;  // the file whose output goes out now
    std::map<std::uint64_t, Held> held;
    std::size_t heldBytes = 0;
    std::string writeError;
    std::atomic<bool> stopped{false};  // writeError is set: read without the lock
};

std::size_t sizeOf(const ItemOutput& output) {
    return output.out.size() + output.err.size();
}

// Called with the lock held.
void writeOut(OutputOrder& order, std::string& out, std::string& err) {
    writeInOrder(order.writeError, out, err);
    if (!order.writeError.empty()) order.stopped.store(true, std::memory_order_release);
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
        order.held[output.sequence] = {std::move(output.out), std::move(output.err),
                                       std::move(output.inTurn)};
        return;
    }
    writeOut(order, output.out, output.err);
    if (output.inTurn) output.inTurn();
    ++order.turn;
    for (auto next = order.held.begin(); next != order.held.end() && next->first == order.turn;
         next = order.held.erase(next)) {
        order.heldBytes -= next->second.out.size() + next->second.err.size();
        writeOut(order, next->second.out, next->second.err);
        if (next->second.inTurn) next->second.inTurn();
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

bool writeFailed(const OutputOrder& order) {
    return order.stopped.load(std::memory_order_acquire);
}

// A file on its way to a worker. When names of one file take turns: the file, and the place in
// the walk of its name handed out before when that one is not done yet.
struct Queued {
    std::uint64_t sequence = 0;
    WorkItem item;
    std::optional<FileIdentity> identity;
    std::optional<std::uint64_t> after;
    bool newFolder = false;  // in another folder than the file before it: one more held open
};

// The most folders one worker holds through files it took.
constexpr std::size_t chunkFolders = 16;

// The work between the walk and the workers: files in walk order, and folders to list ahead of
// the walk, the one wanted soonest last. Bounded: the walk waits while it holds too many files
// or too many folders open through them, and is woken once half of them are taken. The walk
// adds files a chunk at a time and workers take them a chunk at a time, so that the lock is
// taken once per chunk or per folder, never once per file.
struct WorkQueue {
    std::mutex lock;
    std::condition_variable workAdded;  // files or folders to list were added, or the walk ended
    std::condition_variable roomMade;   // the queue is half empty
    std::condition_variable folderListed;
    std::deque<Queued> files;
    std::vector<std::weak_ptr<FolderAhead>> folders;
    std::size_t fileLimit = 0;
    std::size_t folderLimit = 0;
    std::size_t chunkFolders = 1;             // the most folders one chunk's files are in
    std::size_t heldFolders = 0;              // newFolder among `files`
    std::atomic<std::size_t> queuedFiles{0};  // files.size(), read without the lock
    std::atomic<int> idleWorkers{0};
    std::atomic<bool> walkAwaits{false};  // the walk waits for a folder listed ahead
    bool walkerWaits = false;
    bool walkDone = false;
    std::vector<Queued> pending;     // the walk's next chunk, touched by the walk alone
    std::size_t pendingFolders = 0;  // newFolder among `pending`
};

bool roomLeft(const WorkQueue& queue) {
    return queue.files.size() < queue.fileLimit && queue.heldFolders < queue.folderLimit;
}

// Called with the lock held, once files are added: one idle worker is woken,
// and it wakes the next if there is more to take.
void wakeOne(WorkQueue& queue) {
    queue.queuedFiles.store(queue.files.size(), std::memory_order_relaxed);
    if (queue.idleWorkers.load(std::memory_order_relaxed) > 0) queue.workAdded.notify_one();
}

// Adds the walk's chunk, once there is room for it.
void addPending(WorkQueue& queue) {
    if (queue.pending.empty()) return;
    std::unique_lock guard(queue.lock);
    if (!roomLeft(queue)) {
        queue.walkerWaits = true;
        queue.roomMade.wait(guard, [&] {
            return queue.files.size() <= queue.fileLimit / 2 && queue.heldFolders <= queue.folderLimit / 2;
        });
        queue.walkerWaits = false;
    }
    for (Queued& queued : queue.pending) {
        queue.heldFolders += queued.newFolder ? 1U : 0U;
        queue.files.push_back(std::move(queued));
    }
    queue.pending.clear();
    queue.pendingFolders = 0;
    wakeOne(queue);
}

void endWork(WorkQueue& queue) {
    addPending(queue);
    const std::lock_guard guard(queue.lock);
    queue.walkDone = true;
    queue.workAdded.notify_all();
}

// The ahead listing's side of the queue: folders offered by whoever listed their parent, and
// the walk waiting for one that a worker is listing.
void offerFolders(WorkQueue& queue, const std::vector<std::shared_ptr<FolderAhead>>& below) {
    const std::lock_guard guard(queue.lock);
    for (auto folder = below.rbegin(); folder != below.rend(); ++folder) {
        if (*folder != nullptr) queue.folders.emplace_back(*folder);
    }
    // One idle worker is woken; it wakes the next if more folders wait (takeWork).
    if (queue.idleWorkers.load(std::memory_order_relaxed) > 0) queue.workAdded.notify_one();
}

void awaitFolder(const ScanOptions& options, WorkQueue& queue, const FolderAhead& folder) {
    // The workers are not left without files while the walk waits, and the walk lists other
    // folders ahead meanwhile rather than sleep.
    addPending(queue);
    std::unique_lock guard(queue.lock);
    while (folder.state.load() != AheadState::Listed && !queue.folders.empty()) {
        const std::shared_ptr<FolderAhead> other = queue.folders.back().lock();
        queue.folders.pop_back();
        if (!other) continue;
        guard.unlock();
        (void)listAhead(options, *other);
        guard.lock();
    }
    queue.walkAwaits.store(true);
    queue.folderListed.wait(guard, [&] { return folder.state.load() == AheadState::Listed; });
    queue.walkAwaits.store(false);
}

void folderDone(WorkQueue& queue) {
    // Either the walk sees the folder listed, or this sees the walk waiting.
    if (!queue.walkAwaits.load()) return;
    const std::lock_guard guard(queue.lock);
    queue.folderListed.notify_one();
}

// What a worker takes: files in walk order, or a folder to list.
struct Taken {
    std::vector<Queued> files;
    std::shared_ptr<FolderAhead> folder;
};

// The next work, waiting for it; false once the walk has ended and every file is taken.
bool takeWork(WorkQueue& queue, Taken& taken) {
    taken.files.clear();
    taken.folder.reset();
    std::unique_lock guard(queue.lock);
    for (;;) {
        while (!queue.folders.empty() && !taken.folder) {
            taken.folder = queue.folders.back().lock();  // null when the walk has passed it by
            queue.folders.pop_back();
        }
        if (taken.folder) {
            if ((!queue.folders.empty() || !queue.files.empty()) &&
                queue.idleWorkers.load(std::memory_order_relaxed) > 0)
                queue.workAdded.notify_one();
            return true;
        }
        if (!queue.files.empty() || queue.walkDone) break;
        queue.idleWorkers.fetch_add(1, std::memory_order_relaxed);
        queue.workAdded.wait(
            guard, [&] { return !queue.files.empty() || !queue.folders.empty() || queue.walkDone; });
        queue.idleWorkers.fetch_sub(1, std::memory_order_relaxed);
    }
    if (queue.files.empty()) return false;
    // A chunk: most files are small.
    std::size_t folders = 0;
    while (taken.files.size() < chunkFiles && !queue.files.empty()) {
        const bool newFolder = queue.files.front().newFolder;
        if (newFolder && folders == queue.chunkFolders) break;
        folders += newFolder ? 1U : 0U;
        taken.files.push_back(std::move(queue.files.front()));
        queue.files.pop_front();
    }
    queue.heldFolders -= folders;
    if (!queue.files.empty()) wakeOne(queue);
    queue.queuedFiles.store(queue.files.size(), std::memory_order_relaxed);
    if (queue.walkerWaits && queue.files.size() <= queue.fileLimit / 2 &&
        queue.heldFolders <= queue.folderLimit / 2)
        queue.roomMade.notify_one();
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

}  // namespace

namespace {

void finishUpTo(struct QueueBatch& batch, std::size_t upTo);

// The files one worker took together, in walk order, and how many of them are handed over.
struct QueueBatch final : WorkerBatch {
    OutputOrder* order = nullptr;
    std::vector<ItemOutput> outputs;  // made before the first check, so that none moves
    std::size_t finished = 0;
    explicit QueueBatch(OutputOrder* to, std::size_t files = 0) : order(to), outputs(files) {}
    void writeInTurn(ItemOutput& output) override {
        // This file's turn comes only after the earlier files of its batch are handed over.
        finishUpTo(*this, static_cast<std::size_t>(&output - outputs.data()));
        crlscan::writeInTurn(*order, output);
    }
    bool writeFailed() const override { return crlscan::writeFailed(*order); }
};

void startBatch(QueueBatch& batch, const std::vector<Queued>& taken) {
    batch.outputs.clear();
    for (const Queued& queued : taken) batch.outputs.push_back({&batch, queued.sequence, {}, {}, {}});
    batch.finished = 0;
}

// Hands over the batch's files before `upTo` (an index into it).
void finishUpTo(QueueBatch& batch, std::size_t upTo) {
    if (upTo <= batch.finished) return;
    handOver(*batch.order, std::span(batch.outputs).subspan(batch.finished, upTo - batch.finished));
    batch.finished = upTo;
}

void work(WorkQueue& queue, const ScanOptions& options, OutputOrder& order, NameTurns& names,
          const MakeScan& makeScan, JobsResult& total) {
    const ScanItem scan = makeScan();
    Taken taken;
    QueueBatch batch(&order);
    while (takeWork(queue, taken)) {
        if (taken.folder) {
            listAhead(options, *taken.folder);
            continue;
        }
        std::vector<Queued>& files = taken.files;
        startBatch(batch, files);
        for (std::size_t n = 0; n < files.size(); ++n) {
            const Queued& queued = files[n];
            if (queued.after) {
                // The earlier name's turn to write may wait for the files taken before this one.
                finishUpTo(batch, n);
                waitForTurn(names, *queued.after);
            }
            // After a failed write to standard output no file is started.
            if (!writeFailed(order)) addResult(total, scan(queued.item, batch.outputs[n]));
            if (queued.identity) endTurn(names, *queued.identity, queued.sequence);
        }
        finishUpTo(batch, files.size());
    }
}

// The walk fills the queue until it ends, or until nobody reads the output any more. Files
// found in a descent go a chunk at a time; a named or listed one at once, since the name after
// it may be slow to come.
void handOutWork(Walk& walk, SameFile sameFile, WorkQueue& queue, NameTurns& names, OutputOrder& order) {
    WorkItem item;
    const OpenFolder* lastFolder = nullptr;
    for (std::uint64_t sequence = 0; nextItem(walk, item); ++sequence) {
        Queued queued{sequence, std::move(item), std::nullopt, std::nullopt, false};
        // Looked up before any lock is taken: the workers need not wait for the system.
        if (sameFile == SameFile::OneNameAtATime && queued.item.error.empty() &&
            queued.item.origin != Origin::StandardInput) {
            queued.identity = queued.item.folder ? fileIdentity(*queued.item.folder, queued.item.name)
                                                 : fileIdentity(queued.item.path);
        }
        if (writeFailed(order)) return;
        if (queued.identity) queued.after = takeTurn(names, *queued.identity, queued.sequence);
        queued.newFolder = queued.item.folder.get() != lastFolder || queue.pending.empty();
        lastFolder = queued.item.folder.get();
        const bool found = queued.item.origin == Origin::Found;
        queue.pendingFolders += queued.newFolder ? 1U : 0U;
        queue.pending.push_back(std::move(queued));
        if (!found || queue.pending.size() == chunkFiles || queue.pendingFolders == queue.chunkFolders)
            addPending(queue);
    }
}

// One job: the walk and the checks take turns on this thread, with nothing to hand over.
JobsResult runAlone(Walk& walk, const MakeScan& makeScan) {
    const ScanItem scan = makeScan();
    OutputOrder order;
    QueueBatch batch(&order, 1);
    JobsResult total;
    WorkItem item;
    for (std::uint64_t sequence = 0; !writeFailed(order) && nextItem(walk, item); ++sequence) {
        batch.outputs[0] = {&batch, sequence, {}, {}, {}};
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
    output.batch->writeInTurn(output);
}

bool writeNowInTurn(ItemOutput& output) {
    output.batch->writeInTurn(output);
    return !output.batch->writeFailed();
}

// Once a write to standard output has failed, nothing more goes out, so that what the run
// prints does not depend on how many files were under way.
void writeInOrder(std::string& writeError, std::string& out, std::string& err) {
    const bool stopped = !writeError.empty();
    if (!stopped && !out.empty()) writeError = writeStream(Stream::Output, out);
    if (!stopped && !err.empty()) (void)writeStream(Stream::Error, err);
    out.clear();
    err.clear();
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

Budget descriptorBudget(unsigned jobs, std::size_t openFiles) {
    constexpr std::size_t own = 16 + maxOpenFolders;
    const std::size_t room = openFiles > own ? (openFiles - own) / 2 : 0;
    Budget budget;
    budget.workers = static_cast<unsigned>(std::clamp<std::size_t>(room / 2, 2, jobs + 1) - 1);
    const std::size_t each = std::clamp<std::size_t>(room / (budget.workers + 1), 2, chunkFolders + 1);
    budget.chunkFolders = each - 1;
    const std::size_t used = (budget.workers + 1) * each;
    const std::size_t left = room > used ? room - used : 0;
    budget.foldersAhead = std::min<std::size_t>(left / 4, 128);
    budget.queuedFolders = std::clamp<std::size_t>(left / 2, 1, 256);
    return budget;
}

JobsResult runJobs(Walk& walk, unsigned jobs, const MakeScan& makeScan, SameFile sameFile) {
    const Budget budget = descriptorBudget(jobs, openFileLimit());
    jobs = budget.workers;
    if (jobs == 1) return runAlone(walk, makeScan);
    if (sameFile == SameFile::AnyTime) return runTreeJobs(walk, jobs, makeScan);
    WorkQueue queue;
    queue.chunkFolders = budget.chunkFolders;
    queue.fileLimit = 2 * chunkFiles * static_cast<std::size_t>(jobs);
    queue.folderLimit = budget.queuedFolders;
    ListingAhead ahead;
    ahead.limit = budget.foldersAhead;
    ahead.offer = [&queue](const std::vector<std::shared_ptr<FolderAhead>>& below) {
        offerFolders(queue, below);
    };
    ahead.awaitListed = [&](const FolderAhead& folder) { awaitFolder(*walk.options, queue, folder); };
    ahead.listed = [&queue] { folderDone(queue); };
    OutputOrder order;
    NameTurns names;
    std::vector<JobsResult> totals(jobs);
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (unsigned n = 0; n < jobs; ++n) {
        workers.emplace_back(work, std::ref(queue), std::cref(*walk.options), std::ref(order),
                             std::ref(names), std::cref(makeScan), std::ref(totals[n]));
    }
    if (ahead.limit > 0) listAheadOfWalk(walk, ahead);
    handOutWork(walk, sameFile, queue, names, order);
    endWork(queue);
    for (std::thread& worker : workers) worker.join();
    // Folders listed ahead that the walk never reached (it stopped early) go before `ahead`.
    walk.folders.clear();
    walk.ahead = nullptr;
    JobsResult total;
    for (const JobsResult& one : totals) addTotal(total, one);
    total.writeError = order.writeError;
    return total;
}

}  // namespace crlscan
