// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: crlscan's line-end repair under each policy, the input cut into spans of
// lengths the fuzzer picks. Any cut must give the bytes of the uncut input; the line-end
// policies must leave no line-end fault and keep every other byte; the crlfix policy must give
// the engine's repaired bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/crlscan/lineend_checks.h"
#include "tests/fuzz/require.h"

using namespace engine;
using namespace crlscan;

using namespace lineendchecks;

// Layout: a byte for the policy and CR pairing, four bytes of span lengths (used in turn, 0
// meaning one byte), then the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const auto policy = static_cast<FixPolicy>(data[0] % 4);
    const std::uint8_t lengths[4] = {data[1], data[2], data[3], data[4]};
    const Bytes input(data + 5, data + size);

    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value)
        classOf[value] = value >= 32 && value <= 126 ? ByteClass::Accepted
                         : value % 3 == 0            ? ByteClass::Accepted
                                                     : ByteClass::Fault;
    const CheckTable table = makeCheckTable(classOf, (data[0] & 4) != 0 ? CrPairing::Off : CrPairing::On);

    LineEndRepair whole = startRepair(policy, table);
    Bytes expected;
    repairSpan(whole, input, expected);
    finishRepair(whole, expected);

    LineEndRepair cut = startRepair(policy, table);
    Bytes got;
    for (std::size_t at = 0, turn = 0; at < input.size(); ++turn) {
        const std::size_t length =
            std::min<std::size_t>(lengths[turn % 4] == 0 ? 1 : lengths[turn % 4], input.size() - at);
        repairSpan(cut, std::span(input).subspan(at, length), got);
        at += length;
    }
    finishRepair(cut, got);
    require(got == expected);
    require(cut.changed == whole.changed);
    require(whole.changed == (expected != input));

    if (policy == FixPolicy::Crlfix) {
        require(expected == engineRepair(table, input));
    } else {
        require(lineEndsFollow(policy, expected));
        require(withoutLineEnds(expected) == withoutLineEnds(input));
    }
    return 0;
}
