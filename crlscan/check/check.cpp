// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/check/check.h"

#include <algorithm>
#include <cstring>

#include "crlscan/check/lines.h"
#include "crlscan/system/regions.h"
#include "engine/ascii.h"

namespace crlscan {

using engine::ByteClass;
using engine::CheckSink;
using engine::CheckState;
using engine::CheckTable;
using engine::cr;
using engine::Fault;
using engine::FaultKind;
using engine::finishCheck;
using engine::lf;

namespace {

// Large enough that a read costs little beside the check, small enough that the block is still
// in the processor's cache when its line ends are counted.
constexpr std::size_t blockSize = 128 * 1024;

// The faults that tell the line ends apart.
struct LineEndFaults {
    std::int64_t lf = 0;          // byte 10
    std::int64_t cr = 0;          // byte 13
    std::int64_t crBeforeLf = 0;  // byte 13 followed by LF
    std::int64_t pairing = 0;
    bool crAtBlockEnd = false;  // a byte-13 fault on the block's last byte, its follower unseen
};

struct Checking {
    const CheckReceiver* receiver;
    const CheckTable* table;
    LinePlace place;
    std::span<const std::uint8_t> block;
    std::int64_t blockStart = 1;  // the position of the block's first byte
    std::int64_t faults = 0;
    LineEndFaults lineEndFaults;
    bool stop = false;
};

void noteLineEnd(Checking& checking, const Fault& fault) {
    LineEndFaults& seen = checking.lineEndFaults;
    if (fault.kind == FaultKind::Pairing) {
        ++seen.pairing;
        return;
    }
    if (fault.value == lf) ++seen.lf;
    if (fault.value != cr) return;
    ++seen.cr;
    // That fault is a paired CR's; without pairing, the byte after it tells.
    if (checking.table->pairedCr == engine::PairedCr::Fault) {
        ++seen.crBeforeLf;
        return;
    }
    const auto next = static_cast<std::size_t>(fault.position - checking.blockStart + 1);
    if (next < checking.block.size()) {
        seen.crBeforeLf += checking.block[next] == lf;
    } else {
        seen.crAtBlockEnd = true;
    }
}

LineEndCounts countsOf(const Checking& checking) {
    const LineEndFaults& seen = checking.lineEndFaults;
    const CheckTable& table = *checking.table;
    const std::int64_t lfs = checking.place.line - 1;
    if (table.classOf[lf] != ByteClass::Accepted) return {true, seen.lf, lfs - seen.lf, seen.pairing};
    if (table.pairing == engine::CrPairing::Off) {
        const std::int64_t undecided = seen.crAtBlockEnd ? 1 : 0;
        return {true, lfs - seen.crBeforeLf, seen.crBeforeLf, seen.cr - seen.crBeforeLf - undecided};
    }
    if (table.pairedCr == engine::PairedCr::Fault)
        return {true, lfs - seen.crBeforeLf, seen.crBeforeLf, seen.pairing};
    return {};
}

bool handOn(Checking& checking, const Fault& fault, Finding finding = Finding::Engine) {
    if (checking.stop) return false;
    countTo(checking.place, checking.block, checking.blockStart, fault.position);
    const PlacedFault placed{fault, checking.place.line, fault.position - checking.place.lineStart + 1,
                             finding};
    if (finding == Finding::Engine) noteLineEnd(checking, fault);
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

namespace {

// Consistent: the style of the first line end, once a block holds it; `before` is the byte
// before the block, 0 at the start.
void findStyle(const CheckRequest& request, CheckOutcome& outcome, Checking& checking,
               std::span<const std::uint8_t> block, std::uint8_t before) {
    if (request.lfStyle == nullptr || outcome.style || block.empty()) return;
    const void* found = std::memchr(block.data(), lf, block.size());
    if (found == nullptr) return;
    const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - block.data());
    const bool crLf = (at > 0 ? block[at - 1] : before) == cr;
    outcome.style = crLf ? LineEndStyle::CrLf : LineEndStyle::Lf;
    if (!crLf) checking.table = request.lfStyle;
}

// The end of the input: a final CR's missing LF, then a missing final line end.
void finishInput(const CheckRequest& request, Checking& checking, const CheckState& state,
                 std::uint8_t last) {
    checking.block = {};
    if (const auto missing = finishCheck(state)) handOn(checking, *missing);
    const bool ended = state.consumed == 0 || last == lf || last == cr;
    if (request.finalNewline == FinalNewline::Required && !ended) {
        handOn(checking, Fault{FaultKind::Pairing, 0, ByteClass::Fault, state.consumed + 1},
               Finding::NoFinalLineEnd);
    }
}

}  // namespace

CheckOutcome checkInput(InputFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                        std::vector<std::uint8_t>& buffer) {
    CheckOutcome outcome;
    Checking checking{&receiver, request.table, {}, {}, 1, 0, {}, false};
    std::uint8_t last = 0;  // the last byte checked
    CheckState state;
    const CheckSink sink{&checking, nullptr, onFault};
    const auto misalignment = reinterpret_cast<std::uintptr_t>(buffer.data()) % pageSize;
    const std::span<std::uint8_t> room(buffer.data() + (misalignment == 0 ? 0 : pageSize - misalignment),
                                       blockSize);
    bool first = true;
    // The plain-text shortcut of the table in use; the consistent style may change it.
    const CheckTable* plainFor = nullptr;
    engine::PlainTextFinder plain = nullptr;
    for (;;) {
        // What the file's size as opened leaves: a read that brings it all is the end.
        const std::int64_t remaining = file.size < 0 ? -1 : file.size - (checking.blockStart - 1);
        const ReadResult got = readFull(file, room, remaining);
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
        findStyle(request, outcome, checking, block, last);
        if (checking.lineEndFaults.crAtBlockEnd && !block.empty()) {
            checking.lineEndFaults.crAtBlockEnd = false;
            checking.lineEndFaults.crBeforeLf += block[0] == lf;
        }
        if (checking.table != plainFor) {
            plainFor = checking.table;
            plain = engine::choosePlainText(*plainFor);
        }
        checkCounting(*checking.table, plain, state, checking.place, block, checking.blockStart, 0,
                      block.size(), sink);
        if (checking.stop) break;
        if (!block.empty()) last = block.back();
        if (receiver.block != nullptr) receiver.block(receiver.context, block);
        if (receiver.counted != nullptr) receiver.counted(receiver.context, countsOf(checking));
        checking.blockStart += static_cast<std::int64_t>(block.size());
        if (!got.error.empty()) {
            outcome.error = got.error;
            break;
        }
        if (got.count < room.size()) {
            // Short of the size it was opened with: cut short since (the kernel's own files
            // excepted, whose size says nothing).
            const std::int64_t checked = checking.blockStart - 1;
            if (file.size >= 0 && checked < file.size && fileExtent(file).sized) {
                outcome.error = changedSize;
                break;
            }
            finishInput(request, checking, state, last);
            if (!checking.stop) outcome.lineEnds = countsOf(checking);
            break;
        }
    }
    outcome.faults = checking.faults;
    outcome.checked = checking.blockStart - 1;
    outcome.stopped = checking.stop;
    return outcome;
}

}  // namespace crlscan
