// SPDX-License-Identifier: BSD-2-Clause
// Text between the UTF-8 the programs hold and the UTF-16 of the Windows API. Names read from
// the disk may hold unpaired surrogates; they are kept as WTF-8, so every name reopens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace native {

// Whether an unpaired surrogate may pass: Refused for text the user typed, which must be
// Unicode; Kept for names from the disk, as WTF-8 (the surrogate's own three-byte form).
enum class Surrogates { Refused, Kept };

// UTF-16 to UTF-8; nullopt when `surrogates` is Refused and the text holds an unpaired one.
std::optional<std::string> utf8FromUtf16(std::u16string_view units, Surrogates surrogates);

// UTF-8 (or WTF-8 when Kept) to UTF-16; nullopt for any other invalid sequence: an overlong
// form, a stray continuation byte, a cut sequence, a code point past U+10FFFF, and a pair of
// surrogates written separately (which has a four-byte form of its own).
std::optional<std::u16string> utf16FromUtf8(std::string_view bytes, Surrogates surrogates);

// WTF-8 made UTF-8 to be shown: each unpaired surrogate becomes U+FFFD.
std::string printable(std::string_view wtf8);

#ifdef _WIN32
// The same between UTF-8 and the system's wchar_t.
std::optional<std::wstring> wideFromUtf8(std::string_view bytes, Surrogates surrogates);
std::optional<std::string> utf8FromWide(std::wstring_view units, Surrogates surrogates);
#endif

}  // namespace native
