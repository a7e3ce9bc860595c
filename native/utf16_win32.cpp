// SPDX-License-Identifier: BSD-2-Clause
#include "native/utf16.h"

namespace native {

// wchar_t is one UTF-16 unit on Windows; the conversion itself is the portable one.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::optional<std::wstring> wideFromUtf8(std::string_view bytes, Surrogates surrogates) {
    const std::optional<std::u16string> units = utf16FromUtf8(bytes, surrogates);
    if (!units) return std::nullopt;
    return std::wstring(units->begin(), units->end());
}

std::optional<std::string> utf8FromWide(std::wstring_view units, Surrogates surrogates) {
    const std::u16string copy(units.begin(), units.end());
    return utf8FromUtf16(copy, surrogates);
}

}  // namespace native
