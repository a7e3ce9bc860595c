// SPDX-License-Identifier: BSD-2-Clause
#include <windows.h>

#include <bit>
#include <thread>

#include "crlscan/system/processors.h"

namespace crlscan {

unsigned processorsInQuota(std::string_view /*cpuMax*/) {
    return 0;  // cgroups are a Linux matter
}

unsigned processorCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

std::size_t openFileLimit() {
    // Handles have no small per-process limit on Windows; this keeps the budget as on POSIX's
    // common default.
    return 1024;
}

}  // namespace crlscan
