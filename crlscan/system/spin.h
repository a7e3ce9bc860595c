// SPDX-License-Identifier: BSD-2-Clause
// How crlscan's threads wait for a lock that is held for microseconds: they spin a moment,
// telling the processor so, before they sleep, since a sleep and a wake-up cost more.
#pragma once

#include <mutex>

namespace crlscan {

// Tells the processor that this thread spins, so that it yields its resources meanwhile.
inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Takes the lock of `guard`, trying for a moment before sleeping on it.
inline void lockSoon(std::unique_lock<std::mutex>& guard) {
    for (int tries = 0; tries < 4000; ++tries) {
        if (guard.try_lock()) return;
        pauseBriefly();
    }
    guard.lock();
}

}  // namespace crlscan
