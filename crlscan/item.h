// SPDX-License-Identifier: BSD-2-Clause
// One file from start to end: checked, its lines printed as the options ask, repaired with
// --fix; standard input with --fix is copied repaired to standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "crlscan/jobs.h"
#include "crlscan/options/options.h"
#include "crlscan/output/output.h"
#include "crlscan/output/sarif.h"
#include "crlscan/rules/sources.h"
#include "crlscan/system/files.h"
#include "crlscan/walk/walk.h"
#include "engine/engine.h"

namespace crlscan {

// What the options decide for every file of the run.
struct ScanSettings {
    const ScanOptions* options = nullptr;
    engine::CheckTable table;
    WithName withNames = WithName::No;  // PATH: in -c and crlfix lines
    NameEnd nameEnd = NameEnd::Readable;
    // Standard input is repaired to standard output: every file's lines go to standard error,
    // so that standard output holds the repaired bytes alone.
    Stream linesTo = Stream::Output;
    // The regular files standard output and standard error write to: never read as input.
    std::vector<FileIdentity> outputFiles;
    Colour colour = Colour::Off;           // gcc's colours on gnu lines
    SarifLog* sarif = nullptr;             // the run's log with the sarif format, which every file joins
    const RuleSources* sources = nullptr;  // what each file's repository says of it, if asked
};

ScanSettings makeScanSettings(const ScanOptions& options);

// What one worker reuses from file to file.
struct Scanner {
    const ScanSettings* settings = nullptr;
    std::vector<std::uint8_t> buffer;  // the check's read buffer
    SarifFile sarifFile{};             // the current file, for the run's SARIF log
    // The current file's rules, and the table they make when they are not the command line's.
    FileRules rules;
    engine::CheckTable ownTable{};
    std::optional<CheckRules> ownRules;         // what ownTable was made from: files alike share it
    const engine::CheckTable* table = nullptr;  // settings->table or ownTable
    // Under the consistent policy, the table of a file whose first line end is an LF.
    engine::CheckTable lfStyleTable{};
    const engine::CheckTable* lfStyle = nullptr;  // &lfStyleTable, or null under the other policies
};

Scanner makeScanner(const ScanSettings& settings);

// Checks one file, prints what the options ask for and repairs it with --fix. With the sarif
// format the file joins the run's log, whatever became of it.
ItemResult scanItem(Scanner& scanner, const WorkItem& item, ItemOutput& output);

}  // namespace crlscan
