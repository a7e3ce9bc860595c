// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/system/processors.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace crlscan {

namespace {

// Works out the default job count and the open file budget from the kernel's affinity mask, cgroup
// v2 quotas and the descriptor limit. A source that cannot be read counts as setting no limit or
// gives way to a fallback. A file that does not open yields an empty line here, which
// processorsInQuota turns into 0, for no quota.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The smallest quota on the way from this process's cgroup up to the root: a parent's quota
// binds its children too. 0 when none is set or cgroup v2 is not mounted at /sys/fs/cgroup.
unsigned cgroupProcessors() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::string group;
    while (std::getline(in, line)) {
        // The cgroup v2 entry has hierarchy number 0 and no controllers, hence the "0::".
        if (line.starts_with("0::")) group = line.substr(3);
    }
    if (group.empty() || group.front() != '/') return 0;
    unsigned fewest = 0;
    for (;;) {
        const unsigned allowed = processorsInQuota(firstLine("/sys/fs/cgroup" + group + "/cpu.max"));
        if (allowed != 0) fewest = fewest == 0 ? allowed : std::min(fewest, allowed);
        if (group == "/") break;
        // Cuts the last component but keeps the leading slash: /a/b becomes /a, then /, where the
        // loop ends after reading the root's own file.
        group.resize(std::max<std::size_t>(group.find_last_of('/'), 1));
    }
    return fewest;
}

}  // namespace

unsigned processorsInQuota(std::string_view cpuMax) {
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return 0;
    const std::string_view quotaText = cpuMax.substr(0, space);
    const std::string_view periodText = cpuMax.substr(space + 1);
    unsigned long long quota = 0;
    unsigned long long period = 0;
    const auto quotaRead = std::from_chars(quotaText.data(), quotaText.data() + quotaText.size(), quota);
    const auto periodRead = std::from_chars(periodText.data(), periodText.data() + periodText.size(), period);
    // "max" is not a number, so it ends here as no quota.
    if (quotaRead.ec != std::errc{} || quotaRead.ptr != quotaText.data() + quotaText.size()) return 0;
    if (periodRead.ec != std::errc{} || period == 0 || quota == 0) return 0;
    // Rounded up: "150000 100000" gives 249999 / 100000 = 2, and a quota below one period still
    // gives 1.
    const unsigned long long processors = (quota + period - 1) / period;
    return static_cast<unsigned>(std::min<unsigned long long>(processors, 1U << 16U));
}

unsigned processorCount() {
    unsigned count = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = static_cast<unsigned>(std::max(CPU_COUNT(&set), 0));
    // Reached with 0 when the affinity call failed, as it does if the kernel's mask is larger than
    // cpu_set_t.
    if (count == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<unsigned>(online) : 1;
    }
    const unsigned quota = cgroupProcessors();
    return quota != 0 ? std::min(count, quota) : count;
}

std::size_t openFileLimit() {
    rlimit limit{};
    // The soft limit is the one enforced; without a finite one, 1024 stands in.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace crlscan
