// SPDX-License-Identifier: BSD-2-Clause
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "crlscan/system/regions.h"

namespace crlscan {

namespace {

// File systems whose files' sizes are not their contents: proc, sysfs, debugfs, tracefs,
// securityfs, configfs, cgroup, cgroup2, efivarfs, pstore, bpf.
constexpr std::array<long, 11> unsizedFileSystems{0x9fa0,     0x62656572, 0x64626720, 0x74726163,
                                                  0x73636673, 0x62656570, 0x27e0eb,   0x63677270,
                                                  0xde5e81e4, 0x6165676c, 0xcafe4a11};
// File systems where a read or a page fault waits on a server or a user process: NFS, SMB, CIFS, SMB2,
// FUSE, Ceph, AFS, 9P, Coda, GFS2.
constexpr std::array<long, 10> remoteFileSystems{0x6969,     0x517b,     0xff534d42, 0xfe534d42, 0x65735546,
                                                 0x00c36400, 0x5346414f, 0x01021997, 0x73757245, 0x01161970};

int descriptor(const InputFile& file) {
    return static_cast<int>(file.handle);
}

// The view being read on this thread. Plain data, so that the signal handler may touch it.
struct Guard {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool lost = false;
};
thread_local Guard guard;

struct sigaction previousBus {};

// A bus error inside this thread's view is a page the file no longer holds: zero pages take the
// rest of the view's place, so the access goes on, and the view is marked lost. Any other bus
// error is handed back to the action before ours, which then meets it again.
void onBusError(int /*signal*/, siginfo_t* info, void* /*context*/) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    Guard& current = guard;
    if (address >= current.begin && address < current.end) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t intoPage = address & (page - 1);
        void* from = static_cast<std::uint8_t*>(info->si_addr) - intoPage;
        void* zeros = mmap(from, current.end - (address - intoPage), PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            current.lost = true;
            return;
        }
    }
    sigaction(SIGBUS, &previousBus, nullptr);
}

void guardBusErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousBus);
    });
}

template <std::size_t N>
bool among(const std::array<long, N>& kinds, long kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

FileExtent fileExtent(const InputFile& file) {
    struct stat info {};
    if (fstat(descriptor(file), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    struct statfs system {};
    if (fstatfs(descriptor(file), &system) != 0) return {};
    const auto kind = static_cast<long>(system.f_type);
    if (among(unsizedFileSystems, kind)) return {};
    return {true, static_cast<std::int64_t>(info.st_size), !among(remoteFileSystems, kind)};
}

ReadResult readAt(const InputFile& file, std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = pread(descriptor(file), buffer.data() + filled, buffer.size() - filled,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
        if (got < 0) {
            if (errno == EINTR) continue;
            return {filled, std::strerror(errno)};
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return {filled, {}};
}

MappedView mapView(const InputFile& file, std::int64_t offset, std::size_t size) {
    guardBusErrors();
    const auto page = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
    const std::int64_t from = offset / page * page;
    const std::size_t length = size + static_cast<std::size_t>(offset - from);
    void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor(file), static_cast<off_t>(from));
    if (base == MAP_FAILED) return {{}, nullptr, 0, std::strerror(errno)};
    madvise(base, length, MADV_SEQUENTIAL);
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    guard = {begin, begin + length, false};
    const auto* bytes = static_cast<const std::uint8_t*>(base) + (offset - from);
    return {{bytes, size}, base, length, {}};
}

bool viewLost(const MappedView& view) {
    return guard.lost && guard.begin == reinterpret_cast<std::uintptr_t>(view.base);
}

void unmapView(MappedView& view) {
    if (view.base != nullptr) {
        if (guard.begin == reinterpret_cast<std::uintptr_t>(view.base)) guard = {};
        munmap(view.base, view.length);
    }
    view = {};
}

}  // namespace crlscan
