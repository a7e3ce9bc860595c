// SPDX-License-Identifier: BSD-2-Clause
// Each worker's own share of a rules source's state (its last folder, its cache), found without
// a lock after its first use, and owned by the source rather than by the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace crlscan {

// A number for each source made in this process, so that a thread never takes its share of an
// earlier source for this one's.
inline std::uint64_t nextSourceNumber() {
    static std::atomic<std::uint64_t> made{0};
    return ++made;
}

// Owned here, not by the threads: a thread_local with a destructor is not safe to end with its
// thread under MinGW-w64's emulated TLS.
template <typename Share>
struct ThreadShares {
    std::uint64_t source = nextSourceNumber();
    std::mutex lock;  // over `owned`
    std::vector<std::unique_ptr<Share>> owned;
};

// The calling thread's share of `shares`, made on its first call for that source.
template <typename Share>
Share& threadShare(ThreadShares<Share>& shares) {
    // Plain data, so nothing is destroyed when the thread ends.
    struct Slot {
        std::uint64_t source = 0;
        Share* share = nullptr;
    };
    thread_local Slot slot;
    if (slot.source != shares.source || slot.share == nullptr) {
        const std::lock_guard<std::mutex> held(shares.lock);
        shares.owned.push_back(std::make_unique<Share>());
        slot = {shares.source, shares.owned.back().get()};
    }
    return *slot.share;
}

}  // namespace crlscan
