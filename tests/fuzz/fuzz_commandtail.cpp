// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: any command tail of up to 127 bytes of any value, any list capacity up to
// 10. The scan must not crash and must leave settings that keep the rules the byte check relies
// on.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cmdline/commandtail.h"
#include "engine/ascii.h"
#include "tests/fuzz/require.h"

using namespace engine;
using namespace crlfix;

namespace {

// A usage request ends the process, which would end the fuzzer too; it is tested end to end.
void defuseUsageRequests(CommandTail& tail, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint8_t c = tail.bytes[i];
        const std::uint8_t letter = tail.bytes[i + 1];
        if ((c == '/' || c == '-') && (letter == 'h' || letter == 'H' || letter == '?'))
            tail.bytes[i + 1] = 'x';
    }
}

bool listHolds13(const RunSettings& settings) {
    for (std::int32_t i = 0; i < settings.acceptCount; ++i) {
        if (settings.acceptList[static_cast<std::size_t>(i)] == 13) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::int32_t capacity = data[0] % 12 - 1;  // -1 to 10
    ++data;
    --size;
    CommandTail tail;
    const std::size_t count = size < 127 ? size : 127;
    tail.bytes[0] = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) tail.bytes[i + 1] = data[i];
    if (count < 127) tail.bytes[count + 1] = 13;
    defuseUsageRequests(tail, count);

    RunSettings settings;
    parseCommandTail(settings, capacity, tail);

    const std::int32_t limit = capacity < 0 ? 0 : capacity;
    require(settings.acceptCount >= 0 && settings.acceptCount <= limit);
    require(settings.flagCount >= 0 && settings.flagCount <= limit);
    require(settings.flagListUsed == (settings.flagCount > 0));
    for (std::size_t i = 0; i < settings.acceptList.size(); ++i) {
        const auto used = static_cast<std::size_t>(settings.acceptCount);
        require(i < used ? !isPrintable(settings.acceptList[i]) : settings.acceptList[i] == 32);
    }
    for (std::size_t i = 0; i < settings.flagList.size(); ++i) {
        const auto used = static_cast<std::size_t>(settings.flagCount);
        require(i < used ? isPrintable(settings.flagList[i]) : settings.flagList[i] == 32);
    }
    // The name is one word: no blank inside it, nothing but blanks after it, at most 50 characters.
    bool ended = !settings.haveFileName;
    for (const char c : settings.fileName) {
        if (c == ' ')
            ended = true;
        else
            require(!ended && c != '\r');
    }
    if (settings.haveFileName) require(settings.fileName[0] != ' ');
    // 13 switches the pairing off and goes into the list, unless the list is already full.
    if (!settings.crPairing) {
        require(settings.acceptCount == limit || listHolds13(settings));
    }
    return 0;
}
