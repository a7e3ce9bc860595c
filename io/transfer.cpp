// SPDX-License-Identifier: BSD-2-Clause
#include "io/transfer.h"

#include "io/failure.h"
#include "io/platform.h"
#include "native/writeall.h"

namespace crlfix {

std::int16_t writeAll(int fd, std::span<const std::uint8_t> bytes, TargetKind kind) {
    const native::WriteAllResult result =
        native::writeAll(bytes, [fd, kind](std::span<const std::uint8_t> rest) {
            const SysResult put = sysWrite(fd, rest.data(), rest.size());
            if (put.error != 0 || put.count == 0) return native::WriteStep{0, put.error};
            // As DOS has it, a device takes one write: what it did not take is lost.
            if (kind == TargetKind::CharacterDevice) return native::WriteStep{rest.size(), 0};
            return native::WriteStep{static_cast<std::size_t>(put.count), 0};
        });
    switch (result.outcome) {
        case native::WriteOutcome::Written: return 0;
        case native::WriteOutcome::Refused: return writeFailureNumber(result.error);
        case native::WriteOutcome::NothingTaken: break;
    }
    return failure::DiskFull;
}

}  // namespace crlfix
