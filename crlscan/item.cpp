// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/item.h"

#include <algorithm>
#include <limits>

#include "crlscan/check/check.h"
#include "crlscan/output/output.h"
#include "crlscan/repair/replace.h"
#include "crlscan/system/files.h"

namespace crlscan {

namespace {

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

struct Reporting {
    const ScanSettings* settings;
    ItemOutput* output;
    std::string* lines;  // standard output, or standard error when standard input is repaired
    ShownName name;
    std::int64_t reportLimit;  // fault lines printed at most
    std::int64_t checkLimit;   // faults after which the check may stop
    bool printLines;
    std::int64_t seen = 0;
    // Standard input with --fix: the repair in progress and its bytes.
    LineEndRepair* repair = nullptr;
    std::vector<std::uint8_t> repaired;
};

bool onFault(void* context, const PlacedFault& fault) {
    auto& reporting = *static_cast<Reporting*>(context);
    const ScanOptions& options = *reporting.settings->options;
    ++reporting.seen;
    if (reporting.printLines && reporting.seen <= reporting.reportLimit) {
        appendFault(*reporting.lines, options.format, reporting.name, reporting.settings->withNames, fault);
        flushWhenFull(*reporting.output);
    }
    return reporting.seen < reporting.checkLimit;
}

void onBlock(void* context, std::span<const std::uint8_t> bytes) {
    auto& reporting = *static_cast<Reporting*>(context);
    repairSpan(*reporting.repair, bytes, reporting.repaired);
    reporting.output->out.append(reinterpret_cast<const char*>(reporting.repaired.data()),
                                 reporting.repaired.size());
    reporting.repaired.clear();
    flushWhenFull(*reporting.output);
}

void troubleLine(ItemOutput& output, const std::string& shown, const std::string& reason) {
    output.err += "crlscan: " + shown + ": " + reason + '\n';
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
    settings.linesToError = options.fix.has_value() && readsInput;
    const bool oneFile = options.operands.size() <= 1 && !options.recursive && !options.files0From;
    switch (options.fileNames) {
        case FileNames::Always: settings.withNames = WithName::Yes; break;
        case FileNames::Never: settings.withNames = WithName::No; break;
        case FileNames::Auto: settings.withNames = oneFile ? WithName::No : WithName::Yes; break;
    }
    settings.nameEnd = options.nullNames ? NameEnd::Nul : NameEnd::Readable;
    return settings;
}

ItemResult scanItem(const ScanSettings& settings, const WorkItem& item, ItemOutput& output,
                    std::vector<std::uint8_t>& buffer) {
    const ScanOptions& options = *settings.options;
    if (!item.error.empty()) {
        troubleLine(output, item.shown, item.error);
        return {false, true};
    }
    const bool input = item.origin == Origin::StandardInput;
    const bool repairToOutput = input && options.fix.has_value();
    InputFile file;
    if (input) {
        file = standardInput();
    } else {
        OpenResult opened = openForReading(item.path);
        if (!opened.error.empty()) {
            troubleLine(output, item.shown, opened.error);
            return {false, true};
        }
        file = opened.file;
    }

    const bool listing = options.filesWithFaults;
    const bool counting = options.count && !listing;
    Reporting reporting{&settings,
                        &output,
                        settings.linesToError ? &output.err : &output.out,
                        prepareName(item.shown, options.format),
                        unlimited,
                        unlimited,
                        !options.quiet && !listing && !counting,
                        0,
                        nullptr,
                        {}};
    if (options.maxCount) reporting.reportLimit = *options.maxCount;
    // Enough is known once the lines to print are out; the whole input is read only when it
    // is copied repaired.
    if (!repairToOutput) {
        if (options.quiet || listing) {
            reporting.checkLimit = 1;
        } else if (options.maxCount) {
            reporting.checkLimit = std::max<std::int64_t>(*options.maxCount, 1);
        }
    }
    LineEndRepair repair;
    CheckReceiver receiver{&reporting, onFault, nullptr};
    if (repairToOutput) {
        repair = startRepair(*options.fix, settings.table);
        reporting.repair = &repair;
        receiver.block = onBlock;
    }
    const bool skipBinary = (options.binaryFiles == BinaryFiles::Skip && !input) ||
                            (options.binaryFiles == BinaryFiles::Auto &&
                             (item.origin == Origin::Found || item.origin == Origin::Listed));
    const CheckOutcome outcome = checkInput(file, {&settings.table, skipBinary}, receiver, buffer);
    closeFile(file);
    if (repairToOutput) {
        finishRepair(repair, reporting.repaired);
        output.out.append(reinterpret_cast<const char*>(reporting.repaired.data()),
                          reporting.repaired.size());
    }
    if (outcome.skipped) {
        if (options.verbose) troubleLine(output, item.shown, "binary file skipped");
        return {};
    }
    ItemResult result{outcome.faults > 0, false};
    if (!outcome.error.empty()) {
        troubleLine(output, item.shown, outcome.error);
        result.trouble = true;
    }
    std::string& lines = *reporting.lines;
    if (!options.quiet && result.trouble == false) {
        if (listing && result.faulty) appendFileName(lines, reporting.name, settings.nameEnd);
        if (counting) {
            const std::int64_t shown =
                options.maxCount ? std::min(outcome.faults, *options.maxCount) : outcome.faults;
            appendCount(lines, reporting.name, settings.withNames, settings.nameEnd, shown);
        }
    }
    const bool rewritable = !outcome.binary || options.binaryFiles == BinaryFiles::Check;
    if (options.fix && !input && result.faulty && !result.trouble && rewritable) {
        const HardLinks links = options.fixHardLinks ? HardLinks::Allow : HardLinks::Refuse;
        const ReplaceResult replaced = replaceWithRepair(item.path, *options.fix, settings.table, links);
        if (!replaced.error.empty()) {
            troubleLine(output, item.shown, replaced.error);
            result.trouble = true;
        }
    }
    return result;
}

}  // namespace crlscan
