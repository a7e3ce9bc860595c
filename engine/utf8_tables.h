// SPDX-License-Identifier: BSD-2-Clause
// The lookup tables of the vector UTF-8 validators, in the manner of Keiser and Lemire (2021):
// one bit a kind of fault of a byte and the one before it, looked up by the halves of both.
// Shared by every vector form; internal to the engine.
#pragma once

#include <cstdint>

namespace engine::utf8tables {

// One bit a kind of fault of a byte and the one before it, "before" and "byte" below.
inline constexpr std::uint8_t tooShort = 1U << 0;   // a lead, then no continuation
inline constexpr std::uint8_t c1Control = 1U << 1;  // C2, then 80-9F
inline constexpr std::uint8_t overlong3 = 1U << 2;  // E0, then 80-9F
inline constexpr std::uint8_t tooLarge = 1U << 3;   // F4-FF, then 90-BF
inline constexpr std::uint8_t surrogate = 1U << 4;  // ED, then A0-BF
inline constexpr std::uint8_t overlong2 = 1U << 5;  // C0 or C1, then a continuation
// F0 (overlong) or F5-FF (too large), then 80-8F.
inline constexpr std::uint8_t overlong4 = 1U << 6;
// A continuation after anything but a lead: right only for the third or fourth byte of a
// sequence, which the bytes two and three back tell; the test turns this bit over for them.
inline constexpr std::uint8_t notAfterLead = 1U << 7;

inline constexpr std::uint8_t anyLow = tooShort | notAfterLead;

// By the high half of the byte before.
inline constexpr std::uint8_t beforeHigh[16] = {notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                notAfterLead,
                                                tooShort | c1Control | overlong2,
                                                tooShort,
                                                tooShort | overlong3 | surrogate,
                                                tooShort | tooLarge | overlong4};
// By the low half of the byte before.
inline constexpr std::uint8_t beforeLow[16] = {anyLow | overlong3 | overlong2 | overlong4,
                                               anyLow | overlong2,
                                               anyLow | c1Control,
                                               anyLow,
                                               anyLow | tooLarge,
                                               anyLow | tooLarge | overlong4,
                                               anyLow | tooLarge | overlong4,
                                               anyLow | tooLarge | overlong4,
                                               anyLow | tooLarge | overlong4,
                                               anyLow | tooLarge | overlong4,
                                               anyLow | tooLarge | overlong4,
                                               anyLow | tooLarge | overlong4,
                                               anyLow | tooLarge | overlong4,
                                               anyLow | tooLarge | overlong4 | surrogate,
                                               anyLow | tooLarge | overlong4,
                                               anyLow | tooLarge | overlong4};
// By the high half of the byte itself.
inline constexpr std::uint8_t byteHigh[16] = {tooShort,
                                              tooShort,
                                              tooShort,
                                              tooShort,
                                              tooShort,
                                              tooShort,
                                              tooShort,
                                              tooShort,
                                              notAfterLead | c1Control | overlong3 | overlong2 | overlong4,
                                              notAfterLead | c1Control | overlong3 | tooLarge | overlong2,
                                              notAfterLead | tooLarge | surrogate | overlong2,
                                              notAfterLead | tooLarge | surrogate | overlong2,
                                              tooShort,
                                              tooShort,
                                              tooShort,
                                              tooShort};

}  // namespace engine::utf8tables
