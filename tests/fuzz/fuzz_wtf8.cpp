// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the UTF-16 conversion both ways. Any UTF-16 comes back unit for unit
// through WTF-8; bytes that are accepted come back byte for byte; the strict form accepts
// exactly what holds no surrogate, and printing leaves valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "native/utf16.h"
#include "tests/fuzz/require.h"

using native::Surrogates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::u16string units;
    for (std::size_t at = 0; at + 1 < size; at += 2)
        units.push_back(static_cast<char16_t>(data[at] | (data[at + 1] << 8)));

    const std::optional<std::string> wtf8 = native::utf8FromUtf16(units, Surrogates::Kept);
    require(wtf8.has_value());
    require(native::utf16FromUtf8(*wtf8, Surrogates::Kept) == units);
    const std::string shown = native::printable(*wtf8);
    require(native::utf16FromUtf8(shown, Surrogates::Refused).has_value());
    const std::optional<std::string> strict = native::utf8FromUtf16(units, Surrogates::Refused);
    require(!strict || *strict == *wtf8);
    require(strict.has_value() == (shown == *wtf8));

    const std::optional<std::u16string> decoded = native::utf16FromUtf8(bytes, Surrogates::Kept);
    if (decoded) require(native::utf8FromUtf16(*decoded, Surrogates::Kept) == bytes);
    const std::optional<std::u16string> decodedStrictly = native::utf16FromUtf8(bytes, Surrogates::Refused);
    if (decodedStrictly) require(decoded == decodedStrictly);
    return 0;
}
