// SPDX-License-Identifier: BSD-2-Clause
// What crlscan counts as a fault: the line-end policy, the bytes accepted anyway and the
// printable ones flagged, the names of control bytes, and the check table they make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace crlscan {

enum class EolPolicy : std::uint8_t {
    Crlf,  // CR LF pairs; a lone CR and a lone LF are faults
    Lf,    // LF ends a line; every CR is a byte fault
    Any,   // CR LF and LF both end a line; a lone CR is a pairing fault
    // The file's first LF or CR LF sets its style; a line end of the other style is a fault, a
    // lone CR a pairing fault.
    Consistent,
};

// Which bytes above 127 make characters.
enum class Charset : std::uint8_t {
    Ascii,   // none: each is a byte fault
    Utf8,    // valid UTF-8 sequences; each maximal invalid subpart is a fault
    Latin1,  // 0xA0 to 0xFF; the C1 controls 0x80 to 0x9F stay faults
};

std::optional<Charset> charsetNamed(std::string_view name);

enum class FinalNewline : std::uint8_t {
    Unchecked,  // a last line without its line end is fine
    Required,   // a text file that does not end with a line end has a fault at its end
};

std::optional<EolPolicy> eolPolicyNamed(std::string_view name);

// The mnemonic of a control byte ("tab", "del"), empty for the others.
std::string_view byteName(std::uint8_t value);

// Parses an --accept list ("9,0x0b,esc,0x80-0xff") into `values`; returns the reason when it
// cannot be used (a malformed item, a line end, a printable byte), empty on success.
std::string parseAcceptList(std::string_view list, std::vector<std::uint8_t>& values);

// Adds the characters of a --flag argument; returns the reason when one is not printable.
std::string parseFlagList(std::string_view chars, std::vector<std::uint8_t>& values);

struct CheckRules {
    EolPolicy eol = EolPolicy::Crlf;
    Charset charset = Charset::Ascii;
    FinalNewline finalNewline = FinalNewline::Unchecked;
    std::vector<std::uint8_t> accepted;  // non-printable, never 10 or 13
    std::vector<std::uint8_t> flagged;   // printable

    bool operator==(const CheckRules&) const = default;
};

// The two line-end styles a file may keep to under EolPolicy::Consistent.
enum class LineEndStyle : std::uint8_t { CrLf, Lf };

// The check's table. Under EolPolicy::Consistent, the table for a file of `style`: CrLf checks as
// Crlf does; Lf accepts the LF and makes the CR of each CR LF a byte fault, a lone CR a pairing
// fault. `style` means nothing under the other policies.
engine::CheckTable makeRulesTable(const CheckRules& rules, LineEndStyle style = LineEndStyle::CrLf);

}  // namespace crlscan
