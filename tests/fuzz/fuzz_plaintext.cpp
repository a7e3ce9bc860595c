// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: crlscan's check of blocks with the plain-text shortcut, for a table crlscan
// makes and a vector width the fuzzer picks, against the one-byte reference over the whole input:
// the same faults, and each on the line and column that checkSpan and the line count without the
// shortcut place it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crlscan/check/lines.h"
#include "crlscan/check/rules.h"
#include "engine/plain.h"
#include "tests/fuzz/require.h"
#include "tests/harness/engine_reference.h"

namespace {

struct Placed {
    engine::Fault fault;
    std::int64_t line;
    std::int64_t column;
    bool operator==(const Placed&) const = default;
};

struct Seen {
    crlscan::LinePlace place;
    std::span<const std::uint8_t> block;
    std::int64_t blockStart = 1;
    std::vector<Placed> faults;
};

void placeFault(void* context, const engine::Fault& fault) {
    auto& seen = *static_cast<Seen*>(context);
    crlscan::countTo(seen.place, seen.block, seen.blockStart, fault.position);
    seen.faults.push_back({fault, seen.place.line, fault.position - seen.place.lineStart + 1});
}

Seen checkBlocks(const engine::CheckTable& table, engine::PlainTextFinder plain,
                 std::span<const std::uint8_t> input, std::size_t blockSize) {
    Seen seen;
    engine::CheckState state;
    const engine::CheckSink sink{&seen, nullptr, placeFault};
    while (!input.empty()) {
        const std::size_t length = std::min(blockSize, input.size());
        seen.block = input.first(length);
        if (plain != nullptr) {
            crlscan::checkCounting(table, plain, state, seen.place, seen.block, seen.blockStart, 0, length,
                                   sink);
        } else {
            engine::checkSpan(table, state, seen.block, sink);
            crlscan::countTo(seen.place, seen.block, seen.blockStart,
                             seen.blockStart + static_cast<std::int64_t>(length));
        }
        seen.blockStart += static_cast<std::int64_t>(length);
        input = input.subspan(length);
    }
    seen.block = {};
    if (const auto last = engine::finishCheck(state)) placeFault(&seen, *last);
    return seen;
}

}  // namespace

// Layout: a byte for the settings (bits 0-1: the line ends, CR LF, LF or either; bits 2-3: the
// character set, ASCII, UTF-8 or Latin-1; bit 4: AVX-512 rather than AVX2), a byte of the block
// size in 64-byte words (0 meaning one byte), then the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    crlscan::CheckRules rules;
    rules.eol = static_cast<crlscan::EolPolicy>((data[0] & 3U) % 3);
    rules.charset = static_cast<crlscan::Charset>((data[0] >> 2U & 3U) % 3);
    const engine::CheckTable table = crlscan::makeRulesTable(rules);
    const auto width = (data[0] & 16U) != 0 ? engine::PlainWidth::Avx512 : engine::PlainWidth::Avx2;
    const engine::PlainTextFinder plain = engine::plainTextFor(table, width);
    if (plain == nullptr) return 0;
    const std::size_t blockSize = data[1] == 0 ? 1 : std::size_t{data[1]} * 64;
    const std::span<const std::uint8_t> input(data + 2, size - 2);

    const Seen shortcut = checkBlocks(table, plain, input, blockSize);
    const Seen whole = checkBlocks(table, nullptr, input, blockSize);
    require(shortcut.faults == whole.faults);
    require(shortcut.place.line == whole.place.line && shortcut.place.lineStart == whole.place.lineStart);
    const CheckResults expected = checkInSpans(checkSpanOneByOne, table, input, {});
    require(shortcut.faults.size() == expected.faults.size());
    for (std::size_t at = 0; at < expected.faults.size(); ++at)
        require(shortcut.faults[at].fault == expected.faults[at]);
    return 0;
}
