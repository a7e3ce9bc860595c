// SPDX-License-Identifier: BSD-2-Clause
// The text crlscan prints: one line a fault in the gnu, json or crlfix format, the -c counts
// and the -l names, each appended to a caller's buffer. The github and sarif formats, colour
// and the summary line have a file each beside this one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crlscan/check/check.h"
#include "crlscan/options/options.h"

namespace crlscan {

// A file's name, prepared once for all its lines.
struct ShownName {
    std::string text;      // as given: exact, for -Z
    std::string forLine;   // as the line formats show it (see shownForLine)
    std::string jsonHead;  // {"path":"…"[,"path_base64":"…"] for the json format
};

ShownName prepareName(std::string_view text, Format format);

// Whether the name leads the lines that carry it only when asked: -c and the crlfix format
// (the gnu and json lines always carry it).
enum class WithName : std::uint8_t { No, Yes };

// What ends a name in -c and -l lines.
enum class NameEnd : std::uint8_t {
    Readable,  // ':' before a count, a newline after a listed name
    Nul,       // -Z
};

// Whether gnu lines carry gcc's colours (colour.h).
enum class Colour : std::uint8_t { Off, On };

// One fault's line in `format` (gnu, json or crlfix), and a newline. The gnu line is
// "PATH:LINE:COLUMN: error: MESSAGE", or "warning:" for a flagged character, as compilers
// write theirs.
void appendFault(std::string& out, Format format, const ShownName& name, WithName withName, Colour colour,
                 const PlacedFault& fault);

// appendFault's line without its line number, for a thread that does not know it yet: returns
// where in `out` its digits belong, or std::string::npos for the crlfix format, which has none.
std::size_t appendFaultLeavingLine(std::string& out, Format format, const ShownName& name, WithName withName,
                                   Colour colour, const PlacedFault& fault);

// "error", or "warning" for a flagged printable character, which the user asked for.
enum class Severity : std::uint8_t { Error, Warning };
Severity severityOf(const engine::Fault& fault);
std::string_view severityWord(Severity severity);

// "PATH:N", "PATH\0N" with -Z (the name exact), or "N" alone, and a newline.
void appendCount(std::string& out, const ShownName& name, WithName withName, NameEnd end, std::int64_t count);

// "PATH" and a newline, or the exact name and a NUL with -Z.
void appendFileName(std::string& out, const ShownName& name, NameEnd end);

// The gnu format's message for a fault ("byte 9 (tab) not allowed", "no line end at end of
// file", "LF line ends on all 3 line ends; expected CR LF").
std::string faultMessage(const PlacedFault& fault);

// `bytes` in base64, for names that are not UTF-8.
std::string base64(std::string_view bytes);

}  // namespace crlscan
