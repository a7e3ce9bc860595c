// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/check.h"

#include <algorithm>
#include <cstring>

namespace {

// Large enough that a read costs little beside the check, small enough that the block is still
// in the processor's cache when its line ends are counted.
constexpr std::size_t blockSize = 256 * 1024;

constexpr std::uint8_t lf = 10;

// Lines counted up to a position: the line number and the position where that line starts.
struct LinePlace {
    std::int64_t line = 1;
    std::int64_t lineStart = 1;
    std::int64_t counted = 1;  // positions before this one are counted
};

// Counts the LFs of the block before `position` that are not counted yet.
void countTo(LinePlace& place, std::span<const std::uint8_t> block, std::int64_t blockStart,
             std::int64_t position) {
    const std::int64_t blockEnd = blockStart + static_cast<std::int64_t>(block.size());
    position = std::min(position, blockEnd);
    if (position <= place.counted) return;
    const auto* first = block.data() + (place.counted - blockStart);
    const auto* last = block.data() + (position - blockStart);
    const auto lines = std::count(first, last, lf);
    if (lines > 0) {
        place.line += lines;
        const auto* at = last;
        while (*--at != lf) {
        }
        place.lineStart = blockStart + (at - block.data()) + 1;
    }
    place.counted = position;
}

struct Checking {
    const CheckReceiver* receiver;
    LinePlace place;
    std::span<const std::uint8_t> block;
    std::int64_t blockStart = 1;  // the position of the block's first byte
    std::int64_t faults = 0;
    bool stop = false;
};

bool handOn(Checking& checking, const Fault& fault) {
    if (checking.stop) return false;
    countTo(checking.place, checking.block, checking.blockStart, fault.position);
    const PlacedFault placed{fault, checking.place.line, fault.position - checking.place.lineStart + 1};
    ++checking.faults;
    if (!checking.receiver->fault(checking.receiver->context, placed)) checking.stop = true;
    return !checking.stop;
}

void onFault(void* context, const Fault& fault) {
    handOn(*static_cast<Checking*>(context), fault);
}

}  // namespace

std::vector<std::uint8_t> makeCheckBuffer() {
    return std::vector<std::uint8_t>(blockSize);
}

CheckOutcome checkInput(ReadFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                        std::vector<std::uint8_t>& buffer) {
    CheckOutcome outcome;
    Checking checking{&receiver, {}, {}, 1, 0, false};
    CheckState state;
    const CheckSink sink{&checking, nullptr, onFault};
    bool first = true;
    for (;;) {
        const ReadResult got = readFull(file, buffer);
        const std::span<const std::uint8_t> block(buffer.data(), got.count);
        if (first) {
            first = false;
            const std::size_t probe = std::min(block.size(), binaryProbeSize);
            outcome.binary = std::memchr(block.data(), 0, probe) != nullptr;
            if (outcome.binary && request.skipBinary) {
                outcome.skipped = true;
                return outcome;
            }
        }
        checking.block = block;
        checkSpan(*request.table, state, block, sink);
        if (checking.stop) break;
        countTo(checking.place, block, checking.blockStart,
                checking.blockStart + static_cast<std::int64_t>(block.size()));
        if (receiver.block != nullptr) receiver.block(receiver.context, block);
        checking.blockStart += static_cast<std::int64_t>(block.size());
        if (!got.error.empty()) {
            outcome.error = got.error;
            break;
        }
        if (got.count < buffer.size()) {
            checking.block = {};
            if (const auto last = finishCheck(state)) handOn(checking, *last);
            break;
        }
    }
    outcome.faults = checking.faults;
    outcome.stopped = checking.stop;
    return outcome;
}
