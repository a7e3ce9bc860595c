// SPDX-License-Identifier: BSD-2-Clause
#include "io/transfer.h"

#include "io/failure.h"
#include "io/platform.h"

namespace crlfix {

std::int16_t writeAll(int fd, std::span<const std::uint8_t> bytes, TargetKind kind) {
    while (!bytes.empty()) {
        const SysResult put = sysWrite(fd, bytes.data(), bytes.size());
        if (put.error != 0) return writeFailureNumber(put.error);
        if (put.count == 0) return failure::DiskFull;
        if (kind == TargetKind::CharacterDevice) return 0;
        bytes = bytes.subspan(static_cast<std::size_t>(put.count));
    }
    return 0;
}

}  // namespace crlfix
