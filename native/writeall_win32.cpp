// SPDX-License-Identifier: BSD-2-Clause
#include <windows.h>
#include <algorithm>

#include "native/writeall.h"

namespace native {

// Sends bytes to a Win32 handle. writeToHandle makes one WriteFile call and returns the count
// taken or the error, while writeWhole passes it to writeAll as the step and turns the outcome
// into a Win32 code, 0 for success.
WriteStep writeToHandle(void* handle, std::span<const std::uint8_t> bytes) {
    // One call takes at most a DWORD's worth; a gigabyte keeps well inside it.
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD put = 0;
    if (WriteFile(handle, bytes.data(), size, &put, nullptr) == 0)
        return {0, static_cast<int>(GetLastError())};
    return {put, 0};
}

// Capping at the smaller of rest.size() and most keeps first() within the span.
unsigned long writeWhole(void* handle, std::span<const std::uint8_t> bytes, std::size_t most) {
    const WriteAllResult result = writeAll(bytes, [handle, most](std::span<const std::uint8_t> rest) {
        return writeToHandle(handle, rest.first(std::min(rest.size(), most)));
    });
    switch (result.outcome) {
        case WriteOutcome::Written: return 0;
        case WriteOutcome::Refused: return static_cast<unsigned long>(result.error);
        case WriteOutcome::NothingTaken: break;
    }
    // NothingTaken comes without an error code, so disk full stands for it.
    return ERROR_HANDLE_DISK_FULL;
}

}  // namespace native
