// SPDX-License-Identifier: BSD-2-Clause
// The rules one file is checked by: the command line's, and what its repository says of it
// (git's attributes, EditorConfig), taken in a fixed order of precedence.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "crlscan/check/rules.h"
#include "crlscan/options/options.h"

namespace crlscan {

// What one source says of one file; a field it says nothing of stays unset.
struct RuleHints {
    std::optional<EolPolicy> eol;
    std::optional<Charset> charset;
    std::optional<FinalNewline> finalNewline;
    std::optional<bool> tabAccepted;
    // git's `text` or `text=auto` without `eol`: either style, never a mix.
    bool normalised = false;
    // git's `text` set: text even if it holds a NUL.
    bool text = false;
    // Binary whatever its content, and why, as messages say it in parentheses ("attribute").
    std::optional<std::string> binary;
    // For -v, each rule and where it came from ("eol=lf from .gitattributes").
    std::vector<std::string> notes;
    // The file cannot be checked by its rules: trouble, with this message.
    std::string error;
};

struct FileRules {
    CheckRules rules;
    bool text = false;                  // checked as text even if it holds a NUL
    std::optional<std::string> binary;  // why: skipped unless --binary-files=check, never rewritten
    std::vector<std::string> notes;     // for -v
    std::string error;                  // trouble
};

// Highest first: the command line (--eol, --charset, --fix=POLICY); git's eol and binary
// attributes; EditorConfig; git's text without eol (consistent); the command line's defaults.
FileRules resolveRules(const ScanOptions& options, const RuleHints& git, const RuleHints& editorConfig);

}  // namespace crlscan
