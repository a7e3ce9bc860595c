// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/item.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "crlscan/check/check.h"
#include "crlscan/output/github.h"
#include "crlscan/output/summary.h"
#include "crlscan/repair/replace.h"

namespace crlscan {

namespace {

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

// Standard input with --fix: the repair in progress, and the repaired bytes of the latest block.
struct RepairedCopy {
    LineEndRepair repair;
    std::vector<std::uint8_t> bytes;
};

// Where one file's fault lines go, and how many of them.
struct Reporting {
    const ScanSettings* settings = nullptr;
    ItemOutput* output = nullptr;
    std::string* lines = nullptr;  // output.out, or output.err when standard input is repaired
    ShownName name;
    std::int64_t reportLimit = unlimited;  // fault lines printed at most
    std::int64_t checkLimit = unlimited;   // faults after which the check may stop
    bool printLines = false;
    std::int64_t seen = 0;
    RepairedCopy* copy = nullptr;        // standard input with --fix
    std::optional<PlacedFault> first{};  // github: the fault annotated
    SarifFile* sarif = nullptr;          // sarif: the file's entry in the log
};

// A line now, or with github and sarif the fault kept for the file's end.
void report(Reporting& reporting, const PlacedFault& fault) {
    const ScanSettings& settings = *reporting.settings;
    switch (settings.options->format) {
        case Format::Github:
            if (!reporting.first) reporting.first = fault;
            return;
        case Format::Sarif:
            if (std::ssize(reporting.sarif->faults) < sarifFileCap) reporting.sarif->faults.push_back(fault);
            return;
        default: break;
    }
    appendFault(*reporting.lines, settings.options->format, reporting.name, settings.withNames,
                settings.colour, fault);
    flushWhenFull(*reporting.output);
}

bool onFault(void* context, const PlacedFault& fault) {
    auto& reporting = *static_cast<Reporting*>(context);
    ++reporting.seen;
    if (reporting.printLines && reporting.seen <= reporting.reportLimit) report(reporting, fault);
    return reporting.seen < reporting.checkLimit;
}

void appendBytes(std::string& out, const std::vector<std::uint8_t>& bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void onBlock(void* context, std::span<const std::uint8_t> bytes) {
    auto& reporting = *static_cast<Reporting*>(context);
    RepairedCopy& copy = *reporting.copy;
    repairSpan(copy.repair, bytes, copy.bytes);
    appendBytes(reporting.output->out, copy.bytes);
    copy.bytes.clear();
    flushWhenFull(*reporting.output);
}

// "crlscan: PATH: MESSAGE" on standard error.
void errorLine(ItemOutput& output, const std::string& shown, const std::string& message) {
    output.err += "crlscan: " + shown + ": " + message + '\n';
}

// `result` with trouble, its reason on standard error.
ItemResult troubled(ItemResult result, ItemOutput& output, const std::string& shown,
                    const std::string& reason) {
    errorLine(output, shown, reason);
    result.trouble = true;
    return result;
}

OpenResult openItem(const WorkItem& item) {
    if (item.origin == Origin::StandardInput) return {standardInput(), {}};
    return openForReading(item.path);
}

bool repairsToOutput(const ScanSettings& settings, const WorkItem& item) {
    return item.origin == Origin::StandardInput && settings.options->fix.has_value();
}

// With auto, a binary file the walk found or listed is skipped, a named one checked.
bool skipsBinary(BinaryFiles policy, Origin origin) {
    switch (policy) {
        case BinaryFiles::Check: return false;
        case BinaryFiles::Skip: return origin != Origin::StandardInput;
        case BinaryFiles::Auto: return origin == Origin::Found || origin == Origin::Listed;
    }
    return false;
}

Reporting startReporting(const ScanSettings& settings, const WorkItem& item, ItemOutput& output) {
    const ScanOptions& options = *settings.options;
    Reporting reporting{.settings = &settings,
                        .output = &output,
                        .lines = settings.linesTo == Stream::Error ? &output.err : &output.out,
                        .name = prepareName(item.shown, options.format),
                        .printLines = !options.quiet && !options.filesWithFaults && !options.count};
    if (options.maxCount) reporting.reportLimit = *options.maxCount;
    // Enough is known once the lines to print are out; the whole input is read only when it
    // is copied repaired.
    if (!repairsToOutput(settings, item)) {
        if (options.quiet || options.filesWithFaults) {
            reporting.checkLimit = 1;
        } else if (options.maxCount) {
            reporting.checkLimit = std::max<std::int64_t>(*options.maxCount, 1);
        }
    }
    return reporting;
}

// Checks the open file and closes it; standard input with --fix is copied repaired on the way.
CheckOutcome checkOpened(Reporting& reporting, const WorkItem& item, InputFile& file,
                         std::vector<std::uint8_t>& buffer) {
    const ScanSettings& settings = *reporting.settings;
    CheckReceiver receiver{&reporting, onFault, nullptr};
    RepairedCopy copy;
    if (repairsToOutput(settings, item)) {
        copy.repair = startRepair(*settings.options->fix, settings.table);
        reporting.copy = &copy;
        receiver.block = onBlock;
    }
    const CheckRequest request{&settings.table, skipsBinary(settings.options->binaryFiles, item.origin)};
    CheckOutcome outcome = checkInput(file, request, receiver, buffer);
    closeFile(file);
    if (reporting.copy != nullptr) {
        finishRepair(copy.repair, copy.bytes);
        appendBytes(reporting.output->out, copy.bytes);
        reporting.copy = nullptr;
    }
    return outcome;
}

// Neither faulty nor trouble; named on standard error with -v.
ItemResult skipped(const ScanSettings& settings, const WorkItem& item, ItemOutput& output) {
    if (settings.options->verbose) errorLine(output, item.shown, "binary file skipped");
    return {.binarySkipped = true};
}

// -l: the name of a file with faults; -c: its count; github: its annotation; sarif: its count
// for the log.
void printSummary(Reporting& reporting, std::int64_t faults) {
    const ScanSettings& settings = *reporting.settings;
    const ScanOptions& options = *settings.options;
    if (options.quiet) return;
    const std::int64_t shown = options.maxCount ? std::min(faults, *options.maxCount) : faults;
    if (options.filesWithFaults) {
        if (faults > 0) appendFileName(*reporting.lines, reporting.name, settings.nameEnd);
    } else if (options.count) {
        appendCount(*reporting.lines, reporting.name, settings.withNames, settings.nameEnd, shown);
    } else if (reporting.first) {
        appendGithubAnnotation(*reporting.lines, reporting.name.text, *reporting.first, shown);
    } else if (reporting.sarif != nullptr) {
        reporting.sarif->faultCount = shown;
    }
}

// --fix rewrites a faulty file in place; a binary one only when binary files are checked.
bool rewritesInPlace(const ScanSettings& settings, const WorkItem& item, const CheckOutcome& outcome) {
    const ScanOptions& options = *settings.options;
    const bool rewritable = !outcome.binary || options.binaryFiles == BinaryFiles::Check;
    return options.fix && item.origin != Origin::StandardInput && outcome.faults > 0 && rewritable;
}

// Named on standard error once rewritten, unless -q.
ItemResult rewriteInPlace(const ScanSettings& settings, const WorkItem& item, ItemOutput& output,
                          ItemResult checked) {
    const ScanOptions& options = *settings.options;
    const HardLinks links = options.fixHardLinks ? HardLinks::Allow : HardLinks::Refuse;
    const ReplaceResult replaced = replaceWithRepair(item.path, *options.fix, settings.table, links);
    if (!replaced.error.empty()) return troubled(checked, output, item.shown, replaced.error);
    checked.rewritten = replaced.changed;
    if (replaced.changed && !options.quiet) output.err += rewrittenLine(item.shown, *options.fix);
    return checked;
}

// The file's trouble, for the log too.
ItemResult troubledFile(Scanner& scanner, ItemResult result, ItemOutput& output, const WorkItem& item,
                        const std::string& reason) {
    scanner.sarifFile.note = SarifNote::Trouble;
    scanner.sarifFile.reason = reason;
    return troubled(result, output, item.shown, reason);
}

ItemResult scanOne(Scanner& scanner, const WorkItem& item, ItemOutput& output) {
    const ScanSettings& settings = *scanner.settings;
    if (!item.error.empty()) return troubledFile(scanner, {}, output, item, item.error);
    OpenResult opened = openItem(item);
    if (!opened.error.empty()) return troubledFile(scanner, {}, output, item, opened.error);
    Reporting reporting = startReporting(settings, item, output);
    if (settings.sarif != nullptr) reporting.sarif = &scanner.sarifFile;
    const CheckOutcome outcome = checkOpened(reporting, item, opened.file, scanner.buffer);
    if (outcome.skipped) {
        scanner.sarifFile.note = SarifNote::BinarySkipped;
        return skipped(settings, item, output);
    }
    ItemResult checked{
        .faulty = outcome.faults > 0, .checked = outcome.error.empty(), .faults = outcome.faults};
    if (!outcome.error.empty()) return troubledFile(scanner, checked, output, item, outcome.error);
    printSummary(reporting, outcome.faults);
    if (rewritesInPlace(settings, item, outcome)) return rewriteInPlace(settings, item, output, checked);
    return checked;
}

}  // namespace

ScanSettings makeScanSettings(const ScanOptions& options) {
    ScanSettings settings;
    settings.options = &options;
    settings.table = makeRulesTable(options.rules);
    const bool readsInput =
        options.operands.empty()
            ? !options.recursive && !options.files0From
            : std::find(options.operands.begin(), options.operands.end(), "-") != options.operands.end();
    settings.linesTo = options.fix.has_value() && readsInput ? Stream::Error : Stream::Output;
    const bool oneFile = options.operands.size() <= 1 && !options.recursive && !options.files0From;
    switch (options.fileNames) {
        case FileNames::Always: settings.withNames = WithName::Yes; break;
        case FileNames::Never: settings.withNames = WithName::No; break;
        case FileNames::Auto: settings.withNames = oneFile ? WithName::No : WithName::Yes; break;
    }
    settings.nameEnd = options.nullNames ? NameEnd::Nul : NameEnd::Readable;
    return settings;
}

Scanner makeScanner(const ScanSettings& settings) {
    return {&settings, makeCheckBuffer()};
}

ItemResult scanItem(Scanner& scanner, const WorkItem& item, ItemOutput& output) {
    const ScanSettings& settings = *scanner.settings;
    if (settings.sarif == nullptr) return scanOne(scanner, item, output);
    scanner.sarifFile = {.path = item.shown};
    const ItemResult result = scanOne(scanner, item, output);
    addSarifFile(*settings.sarif, output.sequence, std::move(scanner.sarifFile));
    return result;
}

}  // namespace crlscan
