// SPDX-License-Identifier: BSD-2-Clause
#include "native/utf16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using native::printable;
using native::Surrogates;
using native::utf16FromUtf8;
using native::utf8FromUtf16;

namespace {

// Tests conversion between UTF-16 and WTF-8, the UTF-8 form that can also carry unpaired
// surrogates. One table of matching spellings serves two tests: with Surrogates::Kept each row
// must convert exactly both ways, and with Surrogates::Refused its flag decides whether either
// direction gives a value. Separate tests cover malformed bytes, the printable form and a sweep
// over single units.
struct RoundTrip {
    const char* what;
    std::u16string units;
    std::string wtf8;
    bool unicode;  // holds no unpaired surrogate
};

// Each row goes both ways: UTF-16 to WTF-8 and back, unit for unit.
const std::vector<RoundTrip> roundTrips = {
    {"empty", u"", "", true},
    {"ASCII", u"a.txt", "a.txt", true},
    {"two and three bytes", u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac", true},
    {"a pair is one four-byte code point", u"\U0001f600", "\xf0\x9f\x98\x80", true},
    {"a lead surrogate alone", std::u16string{u'a', char16_t(0xd800), u'b'},
     "a\xed\xa0\x80"
     "b",
     false},
    {"a trail surrogate alone", std::u16string{char16_t(0xdfff)}, "\xed\xbf\xbf", false},
    {"a lead at the end", std::u16string{u'x', char16_t(0xdbff)}, "x\xed\xaf\xbf", false},
    // A trail then a lead is no pair: two surrogates alone.
    {"trail before lead", std::u16string{char16_t(0xdc00), char16_t(0xd800)}, "\xed\xb0\x80\xed\xa0\x80",
     false},
    {"a pair after a lone lead", std::u16string{char16_t(0xd800), char16_t(0xd83d), char16_t(0xde00)},
     "\xed\xa0\x80\xf0\x9f\x98\x80", false},
};

TEST(Utf16, NamesFromTheDiskRoundTripExactly) {
    for (const RoundTrip& row : roundTrips) {
        SCOPED_TRACE(row.what);
        // The conversions return optionals, so a refused conversion compares unequal to the
        // expected text and fails here too.
        EXPECT_EQ(utf8FromUtf16(row.units, Surrogates::Kept), row.wtf8);
        EXPECT_EQ(utf16FromUtf8(row.wtf8, Surrogates::Kept), row.units);
    }
}

TEST(Utf16, StrictRefusesUnpairedSurrogatesBothWays) {
    for (const RoundTrip& row : roundTrips) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(utf8FromUtf16(row.units, Surrogates::Refused).has_value(), row.unicode);
        EXPECT_EQ(utf16FromUtf8(row.wtf8, Surrogates::Refused).has_value(), row.unicode);
    }
}

// Surrogates::Kept loosens the rule for unpaired surrogates only; malformed bytes give no value
// under either setting.
TEST(Utf16, InvalidUtf8IsRefusedInEitherForm) {
    // The overlong slash C0 AF would decode to 2F, a second spelling of '/'. F4 90 80 80 would
    // decode to 110000 hex, one past the last code point. ED A0 BD ED B8 80 spells D83D then DE00,
    // the pair for U+1F600, whose one accepted form is F0 9F 98 80.
    const std::vector<std::pair<const char*, std::string>> invalid = {
        {"stray continuation byte", "a\x80"},
        {"cut two-byte sequence", "\xc3"},
        {"cut four-byte sequence", "\xf0\x9f\x98"},
        {"overlong slash", "\xc0\xaf"},
        {"overlong three-byte", "\xe0\x80\xaf"},
        {"past U+10FFFF", "\xf4\x90\x80\x80"},
        {"lead byte F5", "\xf5\x80\x80\x80"},
        {"continuation missing inside", "\xe2\x28\xa1"},
        // A pair must take its four-byte form, or one name would have two spellings.
        {"pair as two surrogates", "\xed\xa0\xbd\xed\xb8\x80"},
    };
    for (const auto& [what, bytes] : invalid) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(utf16FromUtf8(bytes, Surrogates::Kept).has_value());
        EXPECT_FALSE(utf16FromUtf8(bytes, Surrogates::Refused).has_value());
    }
}

TEST(Utf16, PrintableShowsEachUnpairedSurrogateAsReplacement) {
    // The literal is split before "b" because a hex escape takes every hex digit that follows, and
    // b is one.
    EXPECT_EQ(printable("a\xed\xa0\x80"
                        "b"),
              "a\xef\xbf\xbd"
              "b");
    // Trail before lead forms no pair, so each three-byte surrogate gets its own U+FFFD.
    EXPECT_EQ(printable("\xed\xb0\x80\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(printable("\xf0\x9f\x98\x80\xc3\xa9"), "\xf0\x9f\x98\x80\xc3\xa9");
    // Bytes that are no WTF-8 are not its to mend.
    EXPECT_EQ(printable("a\x80\xc3"), "a\x80\xc3");
}

// The counter is a char32_t because a char16_t would wrap from FFFF to 0 and the loop would never
// end.
TEST(Utf16, EveryUnitRoundTrips) {
    // Every single unit, surrogates included, alone and between letters.
    for (char32_t unit = 1; unit <= 0xffff; ++unit) {
        const std::u16string units{u'a', static_cast<char16_t>(unit), u'z'};
        const std::optional<std::string> wtf8 = utf8FromUtf16(units, Surrogates::Kept);
        // Asserts rather than expects, since the next line dereferences the optional.
        ASSERT_TRUE(wtf8.has_value());
        ASSERT_EQ(utf16FromUtf8(*wtf8, Surrogates::Kept), units)
            << std::hex << static_cast<std::uint32_t>(unit);
    }
}

}  // namespace
