// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/output/output.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "crlscan/check/rules.h"
#include "crlscan/output/colour.h"
#include "crlscan/output/names.h"
#include "engine/ascii.h"
#include "engine/reportlines.h"

namespace crlscan {

using engine::ByteClass;
using engine::Fault;
using engine::FaultKind;
using engine::fillByteReport;
using engine::fillPairingReport;
using engine::prepareReportRecords;
using engine::ReportRecords;

namespace {

// Turns faults, counts and names into text appended to the caller's string. A name is prepared
// once by prepareName, then each fault passes through appendFaultTo, which chooses the format;
// appendFault and appendFaultLeavingLine differ only in whether they hand it a place to store the
// missing line number's offset. Messages for bytes and pairings come from a table made on first
// use, while those for UTF-8 sequences and characters are composed fault by fault. The name must
// be prepared for the format it is printed in, since the json head is filled for that format
// alone.
void appendNumber(std::string& out, std::int64_t value) {
    // A 64-bit value takes at most 20 characters, sign included, so to_chars cannot run out of
    // room and its error code is not looked at.
    std::array<char, 24> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// Composes a byte or pairing message from its parts. Only messages() calls it, to fill the table,
// so printing a fault costs one append of a finished string. A flagged 65 gives "byte 65 ('A')
// flagged"; a byte for which byteName is empty gets no parentheses.
void appendMessage(std::string& out, const Fault& fault) {
    if (fault.kind == FaultKind::Pairing) {
        out += "CR not followed by LF";
        return;
    }
    out += "byte ";
    appendNumber(out, fault.value);
    if (fault.byteClass == ByteClass::Flagged) {
        out += " ('";
        out += static_cast<char>(fault.value);
        out += "') flagged";
        return;
    }
    const std::string_view name = byteName(fault.value);
    if (!name.empty()) {
        out += " (";
        out += name;
        out += ')';
    }
    out += " not allowed";
}

// The step through unsigned char matters where char is signed: byte 0xE2 would otherwise widen to
// a negative number, and its sign bits would spill over the other bytes of a base64 group.
unsigned octet(char c) {
    return static_cast<unsigned char>(c);
}

// Every message there is, made once: a fault comes once per input byte at worst.
struct MessageTable {
    // Both arrays are indexed by the byte's value and filled for all 256, so a lookup needs no
    // range check.
    std::array<std::string, 256> fault;
    std::array<std::string, 256> flagged;
    std::string pairing;
};

// The table is a function-local static: the language has it built once, even when several threads
// arrive together, and from then on it is only read.
const MessageTable& messages() {
    static const MessageTable table = [] {
        MessageTable made;
        // The counter is wider than a byte on purpose; a std::uint8_t would wrap from 255 to 0 and
        // the loop would not end.
        for (unsigned value = 0; value < 256; ++value) {
            const auto byte = static_cast<std::uint8_t>(value);
            appendMessage(made.fault[value], Fault{FaultKind::Byte, byte, ByteClass::Fault, 1});
            appendMessage(made.flagged[value], Fault{FaultKind::Byte, byte, ByteClass::Flagged, 1});
        }
        appendMessage(made.pairing, Fault{FaultKind::Pairing, 0, ByteClass::Fault, 1});
        return made;
    }();
    return table;
}

// "invalid UTF-8: bytes 226 130", each byte of the maximal subpart, as a byte fault names its
// byte; "character U+0085 not allowed" for a C1 control.
void appendCharacterMessage(std::string& out, const Fault& fault) {
    // The value's upper and lower four bits pick the two hex digits: 133 is 8 * 16 + 5, hence
    // "U+0085". The leading "00" is fixed, so this suits only characters below U+0100.
    if (fault.kind == FaultKind::Character) {
        static constexpr char hex[] = "0123456789ABCDEF";
        out += "character U+00";
        out += hex[fault.value >> 4];
        out += hex[fault.value & 15];
        out += " not allowed";
        return;
    }
    out += fault.length > 1 ? "invalid UTF-8: bytes" : "invalid UTF-8: byte";
    for (std::size_t at = 0; at < fault.length; ++at) {
        out += ' ';
        appendNumber(out, fault.bytes[at]);
    }
}

// Pairings and bytes are copied from the table. UTF-8 and character faults carry a sequence of
// bytes, too many combinations to prepare, so their text is made here each time.
void appendMessageOf(std::string& out, const Fault& fault) {
    const MessageTable& table = messages();
    switch (fault.kind) {
        case FaultKind::Pairing: out += table.pairing; return;
        case FaultKind::Byte:
            out +=
                fault.byteClass == ByteClass::Flagged ? table.flagged[fault.value] : table.fault[fault.value];
            return;
        case FaultKind::Utf8:
        case FaultKind::Character: appendCharacterMessage(out, fault); return;
    }
}

// The bytes of a UTF-8 fault as a JSON array.
void appendByteArray(std::string& out, const Fault& fault) {
    out += '[';
    for (std::size_t at = 0; at < fault.length; ++at) {
        if (at != 0) out += ',';
        appendNumber(out, fault.bytes[at]);
    }
    out += ']';
}

// Lets the json library decide: with its default error handler, dump throws type_error on a string
// that is not UTF-8. The answer thus agrees with the library's own idea of which bytes it has to
// replace.
bool validUtf8(std::string_view text) {
    try {
        (void)nlohmann::json(std::string(text)).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

}  // namespace

// Each three bytes form a 24-bit group, cut into four 6-bit digits. A rest of one or two bytes is
// filled up with zero bits and padded with '=': the single byte 0xFF gives "/w==", the pair 0xC3
// 0x28 gives "wyg=". Empty input gives an empty string.
std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const unsigned group = octet(bytes[at]) << 16 | octet(bytes[at + 1]) << 8 | octet(bytes[at + 2]);
        for (const int shift : {18, 12, 6, 0}) out += digits[(group >> shift) & 63];
    }
    const std::size_t left = bytes.size() - at;
    if (left > 0) {
        unsigned group = octet(bytes[at]) << 16;
        if (left == 2) group |= octet(bytes[at + 1]) << 8;
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += left == 2 ? digits[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The json head is left without its closing brace, because appendFaultTo goes on with the line,
// column and kind and closes the object there.
ShownName prepareName(std::string_view text, Format format) {
    ShownName name{std::string(text), shownForLine(text), {}};
    if (format != Format::Json) return name;
    // The library escapes the name; a byte that is not UTF-8 becomes U+FFFD.
    const nlohmann::json path = name.text;
    name.jsonHead = "{\"path\":" + path.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Replacement by U+FFFD loses the original bytes, so two different names could print alike;
    // the base64 copy keeps them apart. Its alphabet holds nothing that JSON escapes, so it can be
    // joined in as it is.
    if (!validUtf8(text)) name.jsonHead += ",\"path_base64\":\"" + base64(text) + '"';
    return name;
}

std::string faultMessage(const PlacedFault& placed) {
    switch (placed.finding) {
        case Finding::Engine: break;
        case Finding::NoFinalLineEnd: return "no line end at end of file";
        case Finding::AllLineEnds: {
            // For this finding the fault's value holds the line end that was found, and the
            // expected one is its opposite. Any value but LF reads as CR LF: "CR LF line ends on
            // all 12 line ends; expected LF".
            const bool lfs = placed.fault.value == engine::lf;
            return std::string(lfs ? "LF" : "CR LF") + " line ends on all " +
                   std::to_string(placed.lineEnds) + " line ends; expected " + (lfs ? "CR LF" : "LF");
        }
    }
    std::string message;
    appendMessageOf(message, placed.fault);
    return message;
}

Severity severityOf(const Fault& fault) {
    // Both conditions count: the class alone does not make a warning, so pairing, UTF-8 and
    // character faults are errors whatever class they carry.
    return fault.kind == FaultKind::Byte && fault.byteClass == ByteClass::Flagged ? Severity::Warning
                                                                                  : Severity::Error;
}

std::string_view severityWord(Severity severity) {
    return severity == Severity::Warning ? "warning" : "error";
}

namespace {

// "PATH:LINE:COLUMN: error: MESSAGE", in gcc's colours when asked; with `lineAt`, without LINE,
// whose place it is given.
void appendGnu(std::string& out, const ShownName& name, Colour colour, const PlacedFault& placed,
               std::size_t* lineAt) {
    // The numbers are laid out on the stack, so that a plain line is four appends.
    std::array<char, 48> numbers;
    // At most 43 of the 48 characters are used: three colons and two numbers of up to 20.
    char* at = numbers.data();
    *at++ = ':';
    if (lineAt == nullptr) at = std::to_chars(at, at + 20, placed.line).ptr;  // 20: the widest 64-bit number
    *at++ = ':';
    at = std::to_chars(at, at + 20, placed.column).ptr;
    *at++ = ':';
    const std::string_view position(numbers.data(), static_cast<std::size_t>(at - numbers.data()));
    const Severity severity = severityOf(placed.fault);
    std::size_t positionAt = 0;
    if (colour == Colour::On) {
        positionAt = appendColouredHead(out, name.forLine, position, severity);
    } else {
        out += name.forLine;
        positionAt = out.size();
        out += position;
        out += severity == Severity::Warning ? " warning: " : " error: ";
    }
    // The digits belong just after the first colon. For "a.c" in an empty buffer without colour,
    // the text starts "a.c::5:", the position begins at 3 and the result is 4; inserting "12"
    // there gives "a.c:12:5:".
    if (lineAt != nullptr) *lineAt = positionAt + 1;
    // An engine fault's message goes straight into the buffer; faultMessage would build a
    // temporary string for each line.
    if (placed.finding == Finding::Engine) {
        appendMessageOf(out, placed.fault);
    } else {
        out += faultMessage(placed);
    }
}

// A fault's line; with `lineAt`, without its line number, whose place it is given (npos for a
// format without one).
void appendFaultTo(std::string& out, Format format, const ShownName& name, WithName withName, Colour colour,
                   const PlacedFault& placed, std::size_t* lineAt) {
    const Fault& fault = placed.fault;
    switch (format) {
        case Format::Gnu: appendGnu(out, name, colour, placed, lineAt); break;
        case Format::Json:
            out += name.jsonHead;
            out += ",\"line\":";
            if (lineAt != nullptr) {
                *lineAt = out.size();
            } else {
                appendNumber(out, placed.line);
            }
            out += ",\"column\":";
            appendNumber(out, placed.column);
            out += ",\"position\":";
            appendNumber(out, fault.position);
            // Tested before the fault's kind, which does not tell a missing last line end from an
            // engine fault.
            if (placed.finding == Finding::NoFinalLineEnd) {
                out += ",\"kind\":\"final-line-end\"}";
                break;
            }
            switch (fault.kind) {
                case FaultKind::Pairing: out += ",\"kind\":\"pairing\"}"; break;
                case FaultKind::Byte:
                    out += ",\"kind\":\"byte\",\"value\":";
                    appendNumber(out, fault.value);
                    out += '}';
                    break;
                case FaultKind::Utf8:
                    out += ",\"kind\":\"utf8\",\"bytes\":";
                    appendByteArray(out, fault);
                    out += '}';
                    break;
                case FaultKind::Character:
                    out += ",\"kind\":\"character\",\"value\":";
                    appendNumber(out, fault.value);
                    out += ",\"bytes\":";
                    appendByteArray(out, fault);
                    out += '}';
                    break;
            }
            break;
        case Format::Crlfix: {
            if (withName == WithName::Yes) {
                out += name.forLine;
                out += ':';
            }
            // crlfix's own records, worded and padded as it writes them. A UTF-8 fault is named
            // by its first byte, one record a fault as in the other formats; a last line without
            // its line end is told as the missing pair it would be.
            ReportRecords records = prepareReportRecords();
            // A pairing fault also takes the second branch here, but its record is made from the
            // position alone and the byte goes unused.
            const std::uint8_t byte = fault.kind == FaultKind::Byte ? fault.value : fault.bytes[0];
            out += fault.kind == FaultKind::Pairing ? fillPairingReport(records, fault.position)
                                                    : fillByteReport(records, byte, fault.position);
            break;
        }
        // One annotation or result a file, made when the file is done (github.h, sarif.h).
        case Format::Github:
        // Returning instead of breaking skips the newline below, so these formats leave the buffer
        // untouched.
        case Format::Sarif: return;
    }
    out += '\n';
}

}  // namespace

void appendFault(std::string& out, Format format, const ShownName& name, WithName withName, Colour colour,
                 const PlacedFault& placed) {
    appendFaultTo(out, format, name, withName, colour, placed, nullptr);
}

std::size_t appendFaultLeavingLine(std::string& out, Format format, const ShownName& name, WithName withName,
                                   Colour colour, const PlacedFault& placed) {
    // Stays npos unless the format stores a place. The offset counts from the start of the buffer,
    // not of the line, so it holds only while the text before it keeps its length.
    std::size_t lineAt = std::string::npos;
    appendFaultTo(out, format, name, withName, colour, placed, &lineAt);
    return lineAt;
}

void appendCount(std::string& out, const ShownName& name, WithName withName, NameEnd end,
                 std::int64_t count) {
    if (withName == WithName::Yes) {
        out += end == NameEnd::Nul ? name.text : name.forLine;
        // Both choices are of type char, so the NUL is really appended; as a string literal "\0"
        // it would add nothing.
        out += end == NameEnd::Nul ? '\0' : ':';
    }
    appendNumber(out, count);
    out += '\n';
}

void appendFileName(std::string& out, const ShownName& name, NameEnd end) {
    out += end == NameEnd::Nul ? name.text : name.forLine;
    out += end == NameEnd::Nul ? '\0' : '\n';
}

}  // namespace crlscan
