// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/check/check.h"

#include <algorithm>
#include <cstring>

#include "crlscan/check/lines.h"
#include "engine/ascii.h"

namespace crlscan {

using engine::CheckSink;
using engine::checkSpan;
using engine::CheckState;
using engine::Fault;
using engine::finishCheck;
using engine::lf;

namespace {

// Large enough that a read costs little beside the check, small enough that the block is still
// in the processor's cache when its line ends are counted.
constexpr std::size_t blockSize = 128 * 1024;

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

// Room for a page-aligned block: the system's copy into a buffer that is not aligned like the
// page cache runs at a fraction of its speed on some processors.
constexpr std::size_t pageSize = 4096;

std::vector<std::uint8_t> makeCheckBuffer() {
    return std::vector<std::uint8_t>(blockSize + pageSize);
}

CheckOutcome checkInput(InputFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                        std::vector<std::uint8_t>& buffer) {
    CheckOutcome outcome;
    Checking checking{&receiver, {}, {}, 1, 0, false};
    CheckState state;
    const CheckSink sink{&checking, nullptr, onFault};
    const auto misalignment = reinterpret_cast<std::uintptr_t>(buffer.data()) % pageSize;
    const std::span<std::uint8_t> room(buffer.data() + (misalignment == 0 ? 0 : pageSize - misalignment),
                                       blockSize);
    bool first = true;
    for (;;) {
        const ReadResult got = readFull(file, room);
        const std::span<const std::uint8_t> block(room.data(), got.count);
        if (first) {
            first = false;
            ContentCounts counts;
            countContent(counts, block.first(std::min(block.size(), binaryProbeSize)));
            if (!request.text) outcome.content = contentOf(counts);
            if (outcome.content != Content::Text && request.skipBinary) {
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
        if (got.count < room.size()) {
            checking.block = {};
            if (const auto last = finishCheck(state)) handOn(checking, *last);
            break;
        }
    }
    outcome.faults = checking.faults;
    outcome.checked = checking.blockStart - 1;
    outcome.stopped = checking.stop;
    return outcome;
}

}  // namespace crlscan
