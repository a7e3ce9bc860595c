// SPDX-License-Identifier: BSD-2-Clause
#include "native/writeall.h"

namespace native {

// Each call gets just the untaken tail, so ten bytes taken as four then six need two calls. Empty
// input returns Written without calling `write`.
WriteAllResult writeAll(std::span<const std::uint8_t> bytes, const WriteOnce& write) {
    WriteAllResult result;
    while (result.written < bytes.size()) {
        const WriteStep step = write(bytes.subspan(result.written));
        if (step.error != 0) return {WriteOutcome::Refused, step.error, result.written};
        if (step.taken == 0) return {WriteOutcome::NothingTaken, 0, result.written};
        result.written += step.taken;
    }
    return result;
}

}  // namespace native
