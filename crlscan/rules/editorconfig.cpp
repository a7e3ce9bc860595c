// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/rules/editorconfig.h"

#include <algorithm>
#include <cctype>

namespace crlscan {

namespace {

// Turns the properties given for one file into the hints the check works from. hintsOfProperties
// lower-cases each pair, words where it came from, and passes line ends and charsets to two
// helpers that fill the same RuleHints. An accepted pair leaves a note; the first error ends the
// loop.
std::string lowered(std::string text) {
    // std::tolower is undefined for a negative char, which a non-ASCII byte can be, hence the
    // unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void takeEol(RuleHints& hints, const std::string& value, const std::string& said) {
    if (value == "lf") {
        hints.eol = EolPolicy::Lf;
    } else if (value == "crlf") {
        hints.eol = EolPolicy::Crlf;
    } else if (value == "cr") {
        hints.error = said + ": CR line ends are not checked";
        return;
    } else {
        // hints.eol keeps what it had; only the note tells of the value.
        hints.notes.push_back(said + ": not a line end crlscan knows; ignored");
        return;
    }
    hints.notes.push_back(said);
}

void takeCharset(RuleHints& hints, const std::string& value, const std::string& said) {
    if (value == "latin1") {
        hints.charset = Charset::Latin1;
    } else if (value == "utf-8") {
        hints.charset = Charset::Utf8;
    } else if (value == "utf-8-bom") {
        hints.charset = Charset::Utf8;
        // Returns early so that the plain note is not added as well.
        hints.notes.push_back(said + " (checked as utf-8)");
        return;
    } else if (value == "utf-16be" || value == "utf-16le") {
        // A CR byte added to UTF-16 text would break it: such a file is not a text of bytes.
        hints.binary = value + " charset";
    } else {
        hints.notes.push_back(said + ": not a charset crlscan knows; ignored");
        return;
    }
    hints.notes.push_back(said);
}

}  // namespace

RuleHints hintsOfProperties(const std::vector<Property>& properties, const PropertyOrigin& from) {
    RuleHints hints;
    for (const auto& [rawName, rawValue] : properties) {
        const std::string name = lowered(rawName);
        const std::string value = lowered(rawValue);
        // "unset" takes back what a farther file or an earlier section said.
        if (value == "unset") continue;
        // "End_Of_Line" with "LF" gives "end_of_line=lf from " and the origin.
        std::string said = name;
        said += '=';
        said += value;
        said += " from ";
        said += from(name, value);
        if (name == "end_of_line") {
            takeEol(hints, value, said);
        } else if (name == "charset") {
            takeCharset(hints, value, said);
        } else if (name == "insert_final_newline" && (value == "true" || value == "false")) {
            // "false" lifts the requirement; it does not forbid a final newline.
            hints.finalNewline = value == "true" ? FinalNewline::Required : FinalNewline::Unchecked;
            hints.notes.push_back(said);
        } else if (name == "indent_style" && value == "tab") {
            // Any other style, "space" included, changes nothing and leaves no note.
            hints.tabAccepted = true;
            hints.notes.push_back(said);
        }
        // Hints and notes gathered before the error stay in the result.
        if (!hints.error.empty()) break;
    }
    return hints;
}

}  // namespace crlscan
