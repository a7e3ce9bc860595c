// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/jobs.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "crlscan/check.h"
#include "crlscan/files.h"

namespace {

// A file's output is written once it reaches this size (when it is its turn).
constexpr std::size_t flushSize = 64 * 1024;
// Finished files wait for their turn with at most this much output held in all.
constexpr std::size_t heldLimit = 4 * 1024 * 1024;

struct Held {
    std::string out;
    std::string err;
};

}  // namespace

struct OrderedOutput {
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t turn = 0;  // the file whose output goes out now
    std::map<std::uint64_t, Held> held;
    std::size_t heldBytes = 0;
    std::string writeError;

    // Work queue, filled by the walk, emptied by the workers, in order.
    std::deque<std::pair<std::uint64_t, WorkItem>> queue;
    std::size_t queueLimit = 0;
    bool walkDone = false;
    bool faulty = false;
    bool trouble = false;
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

void finishItem(ItemOutput& output) {
    OrderedOutput& shared = *output.shared;
    std::unique_lock guard(shared.lock);
    shared.changed.wait(guard, [&] {
        return shared.turn == output.sequence || shared.heldBytes + sizeOf(output) <= heldLimit;
    });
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
    shared.changed.notify_all();
}

void work(OrderedOutput& shared, const ScanItem& scan) {
    std::vector<std::uint8_t> buffer = makeCheckBuffer();
    for (;;) {
        std::uint64_t sequence = 0;
        WorkItem item;
        {
            std::unique_lock guard(shared.lock);
            shared.changed.wait(guard, [&] { return !shared.queue.empty() || shared.walkDone; });
            if (shared.queue.empty()) return;
            sequence = shared.queue.front().first;
            item = std::move(shared.queue.front().second);
            shared.queue.pop_front();
            shared.changed.notify_all();
        }
        ItemOutput output{&shared, sequence, {}, {}};
        const ItemResult result = scan(item, output, buffer);
        {
            const std::lock_guard guard(shared.lock);
            shared.faulty = shared.faulty || result.faulty;
            shared.trouble = shared.trouble || result.trouble;
        }
        finishItem(output);
    }
}

}  // namespace

void flushWhenFull(ItemOutput& output) {
    if (sizeOf(output) < flushSize) return;
    OrderedOutput& shared = *output.shared;
    std::unique_lock guard(shared.lock);
    shared.changed.wait(guard, [&] { return shared.turn == output.sequence; });
    writeOut(shared, output.out, output.err);
}

JobsResult runJobs(Walk& walk, unsigned jobs, const ScanItem& scan) {
    OrderedOutput shared;
    shared.queueLimit = 4 * static_cast<std::size_t>(jobs);
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (unsigned n = 0; n < jobs; ++n) workers.emplace_back(work, std::ref(shared), std::cref(scan));
    std::uint64_t sequence = 0;
    WorkItem item;
    while (nextItem(walk, item)) {
        std::unique_lock guard(shared.lock);
        shared.changed.wait(guard, [&] { return shared.queue.size() < shared.queueLimit; });
        if (!shared.writeError.empty()) break;  // nobody reads the rest
        shared.queue.emplace_back(sequence++, std::move(item));
        shared.changed.notify_all();
    }
    {
        const std::lock_guard guard(shared.lock);
        shared.walkDone = true;
        shared.changed.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    return {shared.faulty, shared.trouble, shared.writeError};
}
