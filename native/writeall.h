// SPDX-License-Identifier: BSD-2-Clause
// Hands a run of bytes to the system to its end, going on after short writes, with one rule for
// a write that takes nothing: a failure, never a retry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace native {

// One write: the bytes the system took, or its error code (errno, or a Win32 error).
struct WriteStep {
    std::size_t taken = 0;
    int error = 0;  // 0 on success
};

using WriteOnce = std::function<WriteStep(std::span<const std::uint8_t>)>;

// Refused: the system gave `error`. NothingTaken: a write took no byte and gave no reason; no
// room is the likely cause, and a retry could loop for ever.
enum class WriteOutcome { Written, Refused, NothingTaken };

struct WriteAllResult {
    WriteOutcome outcome = WriteOutcome::Written;
    int error = 0;            // set when Refused
    std::size_t written = 0;  // bytes taken before the end
};

// Calls `write` on what is left until all of `bytes` is taken or a write fails.
WriteAllResult writeAll(std::span<const std::uint8_t> bytes, const WriteOnce& write);

// One write to a descriptor (POSIX) or a handle (Windows); an interrupted call is made again.
// writeWhole: all of `bytes` written there, 0 on success, else the system's error code, with a
// write that took nothing given as no room (ENOSPC, ERROR_HANDLE_DISK_FULL); on Windows at
// most `most` bytes a call.
#ifdef _WIN32
WriteStep writeToHandle(void* handle, std::span<const std::uint8_t> bytes);
unsigned long writeWhole(void* handle, std::span<const std::uint8_t> bytes, std::size_t most = 1U << 30);
#else
WriteStep writeToDescriptor(int fd, std::span<const std::uint8_t> bytes);
int writeWhole(int fd, std::span<const std::uint8_t> bytes);
#endif

}  // namespace native
