// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the engine under UTF-8, the input cut into spans of lengths the fuzzer picks.
// Any cut must give the faults and repaired bytes of the one-byte reference over the whole
// input; the repaired bytes must be UTF-8 with no C1 control, and each fault must name the
// bytes at its position.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ascii.h"
#include "engine/utf8.h"
#include "tests/fuzz/require.h"
#include "tests/harness/engine_reference.h"

using namespace engine;

// Layout: a byte for the settings (bit 0: CR pairing off; bit 1: every ASCII byte accepted),
// four bytes of span lengths (used in turn, 0 meaning one byte), then the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const bool allAscii = (data[0] & 2) != 0;
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 128; ++value)
        classOf[value] = allAscii || isPrintable(static_cast<std::uint8_t>(value)) ? ByteClass::Accepted
                                                                                   : ByteClass::Fault;
    const CheckTable table =
        makeCheckTable(classOf, (data[0] & 1) != 0 ? CrPairing::Off : CrPairing::On, Utf8Check::On);
    const std::span<const std::uint8_t> input(data + 5, size - 5);

    std::vector<std::size_t> lengths;
    for (std::size_t total = 0, turn = 0; total < input.size(); ++turn) {
        lengths.push_back(data[1 + turn % 4] == 0 ? 1 : data[1 + turn % 4]);
        total += lengths.back();
    }
    const CheckResults expected = checkInSpans(checkSpanOneByOne, table, input, {});
    const CheckResults cut = checkInSpans(checkSpan, table, input, lengths);
    // Lengths times eight reach past a block, where the engine cuts the spans itself.
    for (std::size_t& length : lengths) length *= 8;
    const CheckResults longer = checkInSpans(checkSpan, table, input, lengths);
    require(cut.faults == expected.faults);
    require(cut.repaired == expected.repaired);
    require(longer.faults == expected.faults);
    require(longer.repaired == expected.repaired);

    CheckState state;
    require(validUtf8Scalar(cut.repaired.data(), cut.repaired.size(), state));
    for (std::size_t at = 0; at + 1 < cut.repaired.size(); ++at)
        require(cut.repaired[at] != 0xc2 || cut.repaired[at + 1] >= 0xa0);
    std::int64_t last = 0;
    for (const Fault& fault : cut.faults) {
        require(fault.position >= last);
        last = fault.position;
        if (fault.kind != FaultKind::Utf8 && fault.kind != FaultKind::Character) continue;
        require(fault.length >= 1 && fault.length <= 3);
        require(fault.position - 1 + fault.length <= static_cast<std::int64_t>(input.size()));
        require(std::equal(fault.bytes.begin(), fault.bytes.begin() + fault.length,
                           input.begin() + fault.position - 1));
    }
    return 0;
}
