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
#include "tests/crlscan/blocks_checked.h"
#include "tests/fuzz/require.h"
#include "tests/harness/engine_reference.h"

using blocks_checked::checkBlocks;
using blocks_checked::Seen;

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

    const Seen shortcut = checkBlocks(table, plain, input, {}, blockSize);
    const Seen whole = checkBlocks(table, nullptr, input, {}, blockSize);
    require(shortcut.faults == whole.faults);
    require(shortcut.place.line == whole.place.line && shortcut.place.lineStart == whole.place.lineStart);
    const CheckResults expected = checkInSpans(checkSpanOneByOne, table, input, {});
    require(shortcut.faults.size() == expected.faults.size());
    for (std::size_t at = 0; at < expected.faults.size(); ++at)
        require(shortcut.faults[at].fault == expected.faults[at]);
    return 0;
}
