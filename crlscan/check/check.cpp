// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/check/check.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// The LFs in [first, last). Byte-wide counters over runs of 255 rows let the compiler keep the
// whole count in vector registers; std::count widens every byte to a 64-bit sum.
std::int64_t countLf(const std::uint8_t* first, const std::uint8_t* last) {
    constexpr std::size_t lanes = 32;
    constexpr std::size_t rows = 255;
    std::int64_t total = 0;
    auto left = static_cast<std::size_t>(last - first);
    while (left >= lanes) {
        const std::size_t run = std::min(rows, left / lanes);
        std::array<std::uint8_t, lanes> counts{};
        for (std::size_t row = 0; row < run; ++row) {
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                counts[lane] = static_cast<std::uint8_t>(counts[lane] + (first[row * lanes + lane] == lf));
            }
        }
        for (const std::uint8_t count : counts) total += count;
        first += run * lanes;
        left -= run * lanes;
    }
    for (; first != last; ++first) total += *first == lf;
    return total;
}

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
    // Faults close together (a fault a line) leave short stretches with few LFs: hop from one
    // to the next.
    if (last - first <= 4096) {
        for (const auto* at = first; at != last; ++at) {
            at = static_cast<const std::uint8_t*>(std::memchr(at, lf, static_cast<std::size_t>(last - at)));
            if (at == nullptr) break;
            ++place.line;
            place.lineStart = blockStart + (at - block.data()) + 1;
        }
        place.counted = position;
        return;
    }
    const std::int64_t lines = countLf(first, last);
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
    outcome.stopped = checking.stop;
    return outcome;
}

}  // namespace crlscan
