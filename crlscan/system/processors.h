// SPDX-License-Identifier: BSD-2-Clause
// What the system lets this process use at once: processors (the default job count) and open
// files (the budget of descriptors that work in flight may hold).
#pragma once

#include <cstddef>
#include <string_view>

namespace crlscan {

// The processors this process may run on, at least 1: its affinity mask, cut to a CPU quota
// when one is set (a cgroup's cpu.max, as in a container).
unsigned processorCount();

// How many processors a cgroup v2 cpu.max line ("quota period", or "max period") allows, rounded
// up; 0 for no quota or a line that does not parse.
unsigned processorsInQuota(std::string_view cpuMax);

// The most files this process may have open at once.
std::size_t openFileLimit();

}  // namespace crlscan
