// SPDX-License-Identifier: BSD-2-Clause
#include <unistd.h>
#include <cerrno>

#include "native/writeall.h"

namespace native {

// writeWhole passes writeToDescriptor to the shared writeAll loop, which turns short writes into
// further calls. EINTR is retried here because that loop ends on any error.
WriteStep writeToDescriptor(int fd, std::span<const std::uint8_t> bytes) {
    for (;;) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put >= 0) return {static_cast<std::size_t>(put), 0};
        if (errno != EINTR) return {0, errno};
    }
}

int writeWhole(int fd, std::span<const std::uint8_t> bytes) {
    const WriteAllResult result =
        writeAll(bytes, [fd](std::span<const std::uint8_t> rest) { return writeToDescriptor(fd, rest); });
    switch (result.outcome) {
        case WriteOutcome::Written: return 0;
        case WriteOutcome::Refused: return result.error;
        case WriteOutcome::NothingTaken: break;
    }
    // NothingTaken carries error 0, which a caller would read as success.
    return ENOSPC;
}

}  // namespace native
