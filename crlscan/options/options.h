// SPDX-License-Identifier: BSD-2-Clause
// crlscan's command line, read with getopt_long into one record: what to check, how to walk,
// what to print, whether to repair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crlscan/check/rules.h"
#include "crlscan/repair/policy.h"

namespace crlscan {

enum class BinaryFiles : std::uint8_t {
    Auto,   // binary files found by -r or listed by --files0-from are skipped
    Check,  // every file is checked
    Skip,   // binary files named on the command line are skipped too
};

enum class Format : std::uint8_t { Gnu, Json, Crlfix, Github, Sarif };

// --color, as grep reads it.
enum class ColourChoice : std::uint8_t {
    Never,  // the default, as grep's
    Auto,   // only on a terminal, and never when NO_COLOR is set or TERM is dumb
    Always,
};

enum class FileNames : std::uint8_t { Auto, Always, Never };

struct ScanOptions {
    // The command line's rules; the `Given` fields say which were set there, so that a file's
    // own rules (its repository's) take the others' place.
    CheckRules rules;
    bool eolGiven = false;      // --eol, or --fix=POLICY
    bool charsetGiven = false;  // --charset
    bool gitAttributes = true;  // a file's git attributes decide its rules
    bool editorConfig = true;   // so does EditorConfig
    bool recursive = false;
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    std::vector<std::string> excludeDirs;
    std::optional<std::string> files0From;
    BinaryFiles binaryFiles = BinaryFiles::Auto;
    bool verbose = false;
    Format format = Format::Gnu;
    ColourChoice colour = ColourChoice::Never;
    bool stats = false;  // the summary line, even when standard error is no terminal
    bool count = false;
    bool filesWithFaults = false;
    bool nullNames = false;
    bool quiet = false;
    FileNames fileNames = FileNames::Auto;
    std::optional<std::string> label;
    std::optional<std::int64_t> maxCount;
    bool eachLineEnd = false;  // a line end a record, never one record for all of a file's
    std::optional<FixPolicy> fix;
    bool fixFollowsRules = false;  // a bare --fix: each file to the policy it is checked by
    bool fixHardLinks = false;
    unsigned jobs = 0;  // 0: one per processor
    std::vector<std::string> operands;
};

enum class ParseOutcome : std::uint8_t { Run, Help, Version, UsageError };

struct ParsedCommandLine {
    ParseOutcome outcome = ParseOutcome::Run;
    ScanOptions options;
    std::string error;  // for UsageError: the message, without the program name
};

ParsedCommandLine parseCommandLine(int argc, char** argv);

std::string helpText();
std::string versionText();

}  // namespace crlscan
