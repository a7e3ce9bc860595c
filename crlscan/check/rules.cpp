// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/check/rules.h"

#include <array>
#include <charconv>

#include "engine/ascii.h"

namespace crlscan {

using engine::ByteClass;
using engine::CheckTable;
using engine::cr;
using engine::CrPairing;
using engine::isPrintable;
using engine::lf;
using engine::makeCheckTable;

namespace {

// Turns the text of the command-line options into byte rules, and those rules into the table the
// engine checks with. The list parsers append to the vectors a CheckRules carries, and
// makeRulesTable later lays these over the default class of each byte. Parsers and table share one
// test of what is printable, so both split the bytes the same way. A name's position in this array
// is its byte value, "tab" standing at index 9, and parseValue searches the same names through
// byteName.
constexpr std::array<std::string_view, 32> controlNames = {
    "nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs",  "tab", "lf",
    "vt",  "ff",  "cr",  "so",  "si",  "dle", "dc1", "dc2", "dc3", "dc4", "nak",
    "syn", "etb", "can", "em",  "sub", "esc", "fs",  "gs",  "rs",  "us"};

// Values here are 0 to 255: parseValue refuses any other.
bool printable(unsigned value) {
    return isPrintable(static_cast<std::uint8_t>(value));
}

char lowered(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// One value of an --accept item: decimal, 0x hexadecimal or a mnemonic.
std::optional<unsigned> parseValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    int base = 10;
    // A bare "0x" is too short for this branch: it is read as decimal, stops at the x and is
    // refused as an unknown name.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The number must use up the whole text: "12a" stops after 12 and is then tried as a mnemonic,
    // as is a decimal too large for unsigned.
    if (error == std::errc() && end == text.data() + text.size()) {
        if (value > 255) return std::nullopt;
        return value;
    }
    if (base == 16) return std::nullopt;
    std::string name;
    for (const char c : text) name += lowered(c);
    // Runs past the control names so that 127, "del", is found too; bytes without a name are
    // passed over.
    for (unsigned code = 0; code < 256; ++code) {
        const std::string_view known = byteName(static_cast<std::uint8_t>(code));
        if (!known.empty() && known == name) return code;
    }
    return std::nullopt;
}

}  // namespace

std::optional<EolPolicy> eolPolicyNamed(std::string_view name) {
    if (name == "crlf") return EolPolicy::Crlf;
    if (name == "lf") return EolPolicy::Lf;
    if (name == "any") return EolPolicy::Any;
    if (name == "consistent") return EolPolicy::Consistent;
    return std::nullopt;
}

std::optional<Charset> charsetNamed(std::string_view name) {
    if (name == "ascii") return Charset::Ascii;
    if (name == "utf-8") return Charset::Utf8;
    if (name == "latin1") return Charset::Latin1;
    return std::nullopt;
}

std::string_view byteName(std::uint8_t value) {
    if (value < controlNames.size()) return controlNames[value];
    if (value == 127) return "del";
    return {};
}

std::string parseAcceptList(std::string_view list, std::vector<std::uint8_t>& values) {
    for (;;) {
        // The last item has no comma, so the length of the list stands in for it and also ends the
        // loop below. An empty list is one empty item, which is refused.
        const std::size_t comma = std::min(list.find(','), list.size());
        const std::string_view item = list.substr(0, comma);
        const std::size_t dash = item.find('-');
        const auto first = parseValue(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : parseValue(item.substr(dash + 1));
        if (!first || !last || *first > *last)
            return "invalid byte value or range '" + std::string(item) + "'";
        // The whole range is checked before any of it is added: 9-12 is refused at 10 and adds
        // nothing, though items before it stay in `values`. The counter is wider than a byte so
        // that a range ending at 255 ends.
        for (unsigned value = *first; value <= *last; ++value) {
            if (value == lf || value == cr) {
                return "byte " + std::to_string(value) + " is a line end: choose line ends with --eol";
            }
            if (printable(value)) {
                return "byte " + std::to_string(value) + " is printable and always accepted";
            }
        }
        for (unsigned value = *first; value <= *last; ++value)
            values.push_back(static_cast<std::uint8_t>(value));
        if (comma == list.size()) return {};
        // After a trailing comma the list is empty, and the next round refuses that as an empty
        // item.
        list.remove_prefix(comma + 1);
    }
}

std::string parseFlagList(std::string_view chars, std::vector<std::uint8_t>& values) {
    for (const char c : chars) {
        const auto value = static_cast<std::uint8_t>(c);
        // Characters before a refused one have already been added to `values`.
        if (!printable(value)) {
            return "byte " + std::to_string(value) + " is not printable and always a fault unless accepted";
        }
        values.push_back(value);
    }
    return {};
}

CheckTable makeRulesTable(const CheckRules& rules, LineEndStyle style) {
    std::array<ByteClass, 256> classOf{};
    for (unsigned value = 0; value < 256; ++value) {
        classOf[value] = printable(value) ? ByteClass::Accepted : ByteClass::Fault;
    }
    // Latin-1's letters and signs; its C1 controls, 0x80 to 0x9F, stay faults.
    if (rules.charset == Charset::Latin1) {
        for (unsigned value = 0xa0; value < 256; ++value) classOf[value] = ByteClass::Accepted;
    }
    for (const std::uint8_t value : rules.accepted) classOf[value] = ByteClass::Accepted;
    // Written after the printable default, which it must override for a flagged byte to be
    // reported.
    for (const std::uint8_t value : rules.flagged) classOf[value] = ByteClass::Flagged;
    const bool lfStyle = rules.eol == EolPolicy::Consistent && style == LineEndStyle::Lf;
    if (rules.eol == EolPolicy::Lf || rules.eol == EolPolicy::Any || lfStyle)
        classOf[lf] = ByteClass::Accepted;
    // Pairing is off only under lf, where a CR is judged by its class alone, whether or not an LF
    // follows.
    const CrPairing pairing = rules.eol == EolPolicy::Lf ? CrPairing::Off : CrPairing::On;
    // Under UTF-8 the engine checks the bytes above 127 itself; their classes are not read.
    const engine::Utf8Check utf8 =
        rules.charset == Charset::Utf8 ? engine::Utf8Check::On : engine::Utf8Check::Off;
    return makeCheckTable(classOf, pairing, utf8,
                          lfStyle ? engine::PairedCr::Fault : engine::PairedCr::Passes);
}

}  // namespace crlscan
