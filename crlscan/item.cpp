// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/item.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "crlscan/check/chunks.h"
#include "crlscan/grouping.h"
#include "crlscan/output/github.h"
#include "crlscan/output/names.h"
#include "crlscan/output/summary.h"
#include "crlscan/repair/replace.h"

namespace crlscan {

namespace {

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

// The repair policy of --fix for a file, before its line ends are counted: a bare --fix repairs to
// the policy the file is checked by.
FixPolicy fixPolicyOf(const ScanOptions& options, const FileRules& rules) {
    if (!options.fixFollowsRules) return *options.fix;
    switch (rules.rules.eol) {
        case EolPolicy::Lf: return FixPolicy::Lf;
        case EolPolicy::Any: return FixPolicy::Any;
        case EolPolicy::Consistent: return FixPolicy::Consistent;
        case EolPolicy::Crlf: break;
    }
    return FixPolicy::Crlf;
}

// Consistent comes to the style of most of the file's line ends, LF on a tie or with none.
FixPolicy countedPolicy(FixPolicy policy, const LineEndCounts& counts) {
    if (policy != FixPolicy::Consistent) return policy;
    return counts.crLf > counts.lf ? FixPolicy::Crlf : FixPolicy::Lf;
}

FinalLineEnd finalLineEndOf(const FileRules& rules) {
    return rules.rules.finalNewline == FinalNewline::Required ? FinalLineEnd::Added : FinalLineEnd::AsItIs;
}

// Standard input with --fix: the repair in progress, and the repaired bytes of the latest block.
// Read once, it cannot be counted before it is copied: under consistent it takes the style of
// its first line end when its first block holds one, else LF.
struct RepairedCopy {
    FixPolicy policy = FixPolicy::Crlf;  // before the first block
    FinalLineEnd finalLineEnd = FinalLineEnd::AsItIs;
    const engine::CheckTable* table = nullptr;
    bool started = false;
    LineEndRepair repair;
    std::vector<std::uint8_t> bytes;
};

FixPolicy styleOfFirstBlock(std::span<const std::uint8_t> bytes) {
    const auto* found = static_cast<const std::uint8_t*>(std::memchr(bytes.data(), '\n', bytes.size()));
    return found != nullptr && found != bytes.data() && found[-1] == '\r' ? FixPolicy::Crlf : FixPolicy::Lf;
}

void startCopy(RepairedCopy& copy, std::span<const std::uint8_t> first) {
    if (copy.started) return;
    copy.started = true;
    const FixPolicy policy = copy.policy == FixPolicy::Consistent ? styleOfFirstBlock(first) : copy.policy;
    copy.repair = startRepair(policy, *copy.table);
    copy.repair.finalLineEnd = copy.finalLineEnd;
}

// Where one file's fault lines go, and how many of them.
struct Reporting {
    const ScanSettings* settings = nullptr;
    const engine::CheckTable* table = nullptr;  // the file's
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
    LineEndGrouping grouping{};          // faults held until the file is decided
    std::int64_t groupedLineEnds = 0;    // the line ends of the one record, once grouped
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
    if (reporting.printLines && reporting.seen <= reporting.reportLimit) {
        if (reporting.grouping.possible) {
            holdFault(reporting.grouping, fault);
        } else {
            report(reporting, fault);
        }
    }
    return reporting.seen < reporting.checkLimit;
}

// A large file's lines, made on the threads that check its chunks (chunks.h).
std::size_t appendLine(const void* context, std::string& out, const PlacedFault& fault) {
    const auto& reporting = *static_cast<const Reporting*>(context);
    const ScanSettings& settings = *reporting.settings;
    return appendFaultLeavingLine(out, settings.options->format, reporting.name, settings.withNames,
                                  settings.colour, fault);
}

bool onLines(void* context, std::int64_t faults) {
    auto& reporting = *static_cast<Reporting*>(context);
    reporting.seen += faults;
    flushWhenFull(*reporting.output);
    return reporting.seen < reporting.checkLimit;
}

// Whether every fault is printed as one line as it comes, so that its line may be made ahead.
bool linesAhead(const Reporting& reporting) {
    const Format format = reporting.settings->options->format;
    return reporting.printLines && !reporting.grouping.possible && reporting.reportLimit == unlimited &&
           reporting.checkLimit == unlimited && reporting.copy == nullptr &&
           (format == Format::Gnu || format == Format::Json || format == Format::Crlfix);
}

// A file that can no longer be grouped: what was held goes out, and the rest as it comes. Past
// the faults held, it waits for the second read.
void onCounted(void* context, const LineEndCounts& soFar) {
    auto& reporting = *static_cast<Reporting*>(context);
    LineEndGrouping& grouping = reporting.grouping;
    if (!grouping.possible || grouping.overflowed || !groupRuledOut(grouping, soFar)) return;
    grouping.possible = false;
    for (const PlacedFault& fault : grouping.held) report(reporting, fault);
    grouping.held.clear();
}

// A file read again to print its faults, grouped or not.
struct Reprint {
    Reporting* reporting;
    GroupedRecords records;
};

bool onReprintedFault(void* context, const PlacedFault& fault) {
    auto& reprint = *static_cast<Reprint*>(context);
    PlacedFault shown = fault;
    if (reprint.records.lineEnds == 0 || groupedRecord(reprint.records, shown))
        report(*reprint.reporting, shown);
    return true;
}

void appendBytes(std::string& out, const std::vector<std::uint8_t>& bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void onBlock(void* context, std::span<const std::uint8_t> bytes) {
    auto& reporting = *static_cast<Reporting*>(context);
    RepairedCopy& copy = *reporting.copy;
    startCopy(copy, bytes);
    repairSpan(copy.repair, bytes, copy.bytes);
    appendBytes(reporting.output->out, copy.bytes);
    copy.bytes.clear();
    flushWhenFull(*reporting.output);
}

// "crlscan: PATH: MESSAGE" on standard error.
void errorLine(ItemOutput& output, const std::string& shown, const std::string& message) {
    output.err += "crlscan: " + shownForLine(shown) + ": " + message + '\n';
}

// `result` with trouble, its reason on standard error.
ItemResult troubled(ItemResult result, ItemOutput& output, const std::string& shown,
                    const std::string& reason) {
    errorLine(output, shown, reason);
    result.trouble = true;
    return result;
}

OpenResult openItem(const WorkItem& item) {
    if (item.origin == Origin::StandardInput) return {standardInput(), EntryKind::File, {}, {}};
    if (item.folder) return openInFolder(*item.folder, item.name);
    return openForReading(item.path);
}

// The file opened for the check, kept open for the repair, closed whichever way the item ends.
struct ItemFile {
    OpenResult opened;
    explicit ItemFile(OpenResult file) : opened(std::move(file)) {}
    ItemFile(const ItemFile&) = delete;
    ItemFile& operator=(const ItemFile&) = delete;
    ~ItemFile() { closeFile(opened.file); }
};

enum class Readable : std::uint8_t { Yes, Skipped, Trouble };

// Only a regular file is read when found or listed; anything else named is read as asked.
Readable readable(const WorkItem& item, OpenResult& opened, std::string& error) {
    if (item.origin == Origin::Found && item.listedAs != EntryKind::File) return Readable::Skipped;
    if (!opened.error.empty()) {
        error = opened.error;
        return Readable::Trouble;
    }
    if (opened.kind == EntryKind::File) return Readable::Yes;
    if (item.origin != Origin::Named) return Readable::Skipped;
    if (opened.kind == EntryKind::Directory) {
        error = "Is a directory";
        return Readable::Trouble;
    }
    error = startReading(opened.file);
    return error.empty() ? Readable::Yes : Readable::Trouble;
}

// A report that reads itself back would grow without end, and a repair of it would replace the
// file the report goes to.
std::string refusedInput(const ScanSettings& settings, const WorkItem& item, const OpenResult& file) {
    const auto& outputs = settings.outputFiles;
    if (outputs.empty()) return {};
    // Standard input was not looked at when it was taken.
    const OpenedFile opened =
        item.origin == Origin::StandardInput ? describeOpened(file.file) : describeOpening(file);
    const auto isOutput = [&](const FileIdentity& stream) { return isStreamFile(opened.identity, stream); };
    if (opened.kind == EntryKind::File && std::any_of(outputs.begin(), outputs.end(), isOutput)) {
        return "input file is also the output";
    }
    return {};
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

// Whether a file's line-end faults may come out as one record: a regular file (read again when
// too many faults came to hold), every fault printed in a format of one record a fault or file.
bool mayGroup(const ScanSettings& settings, const WorkItem& item, const OpenResult& opened,
              const FileRules& rules) {
    const ScanOptions& options = *settings.options;
    const bool format =
        options.format == Format::Gnu || options.format == Format::Github || options.format == Format::Sarif;
    return groupsLineEnds(rules.rules.eol) && format && !options.eachLineEnd && !options.maxCount &&
           !options.quiet && !options.filesWithFaults && !options.count &&
           item.origin != Origin::StandardInput && opened.kind == EntryKind::File;
}

Reporting startReporting(const ScanSettings& settings, const WorkItem& item, ItemOutput& output,
                         const FileRules& rules) {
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
        // The consistent repair needs every line end counted.
        if (options.fix && fixPolicyOf(options, rules) == FixPolicy::Consistent) {
            reporting.checkLimit = unlimited;
        } else if (options.quiet || options.filesWithFaults) {
            reporting.checkLimit = 1;
        } else if (options.maxCount) {
            reporting.checkLimit = std::max<std::int64_t>(*options.maxCount, 1);
        }
    }
    return reporting;
}

// Checks the open file; standard input with --fix is copied repaired on the way.
CheckRequest checkRequest(const Scanner& scanner, bool skipBinary, bool lineEndCounts) {
    return {scanner.table, scanner.lfStyle, skipBinary, scanner.rules.text, scanner.rules.rules.finalNewline,
            lineEndCounts};
}

CheckOutcome checkOpened(Scanner& scanner, Reporting& reporting, const WorkItem& item, InputFile& file) {
    const ScanSettings& settings = *reporting.settings;
    CheckReceiver receiver{&reporting, onFault, nullptr, nullptr};
    if (reporting.grouping.possible) receiver.counted = onCounted;
    RepairedCopy copy;
    if (repairsToOutput(settings, item)) {
        copy.policy = fixPolicyOf(*settings.options, scanner.rules);
        copy.finalLineEnd = finalLineEndOf(scanner.rules);
        copy.table = reporting.table;
        reporting.copy = &copy;
        receiver.block = onBlock;
    }
    // The one record and the consistent repair need the file's line ends counted.
    const bool counts =
        reporting.grouping.possible ||
        (settings.options->fix && fixPolicyOf(*settings.options, scanner.rules) == FixPolicy::Consistent);
    const CheckRequest request =
        checkRequest(scanner, skipsBinary(settings.options->binaryFiles, item.origin), counts);
    const FaultLines lines{&reporting, appendLine, reporting.lines, &reporting, onLines};
    CheckOutcome outcome =
        checkFile(file, request, receiver, scanner.buffer, linesAhead(reporting) ? &lines : nullptr);
    if (reporting.copy != nullptr) {
        startCopy(copy, {});
        finishRepair(copy.repair, copy.bytes);
        appendBytes(reporting.output->out, copy.bytes);
        reporting.copy = nullptr;
    }
    return outcome;
}

// Neither faulty nor trouble; named on standard error with -v.
ItemResult skipped(const ScanSettings& settings, const WorkItem& item, ItemOutput& output, const char* what) {
    if (settings.options->verbose) errorLine(output, item.shown, what);
    return {};
}

// -l: the name of a file with faults; -c: its count; github: its annotation; sarif: its count
// for the log.
void printSummary(Reporting& reporting, std::int64_t faults) {
    const ScanSettings& settings = *reporting.settings;
    const ScanOptions& options = *settings.options;
    // As grep, -m 0 prints nothing, counts and names included.
    if (options.quiet || options.maxCount == 0) return;
    const std::int64_t shown = options.maxCount ? std::min(faults, *options.maxCount) : faults;
    if (options.filesWithFaults) {
        if (faults > 0) appendFileName(*reporting.lines, reporting.name, settings.nameEnd);
    } else if (options.count) {
        appendCount(*reporting.lines, reporting.name, settings.withNames, settings.nameEnd, shown);
    } else if (reporting.first) {
        appendGithubAnnotation(*reporting.lines, reporting.name.text, *reporting.first, shown);
    } else if (reporting.sarif != nullptr) {
        // The log's results: a grouped file's line ends are one.
        const std::int64_t grouped = reporting.groupedLineEnds;
        reporting.sarif->faultCount = grouped > 0 ? shown - grouped + 1 : shown;
    }
}

// Why --fix leaves a faulty file as it is: binary by its repository's word, whatever
// --binary-files says, or by its first bytes unless binary files are checked. Empty when it
// may be rewritten (its whole content is looked at again before the rename).
std::string keptAsBinary(const Scanner& scanner, const CheckOutcome& outcome) {
    if (scanner.rules.binary) return *scanner.rules.binary;
    if (scanner.settings->options->binaryFiles == BinaryFiles::Check) return {};
    return std::string(contentWords(outcome.content));
}

// A file whose faults were held: printed now, grouped or not, or, when more came than are held,
// from a second read of the file.
std::string printHeld(Scanner& scanner, Reporting& reporting, InputFile& file, const CheckOutcome& outcome) {
    LineEndGrouping& grouping = reporting.grouping;
    if (!grouping.possible) return {};
    reporting.groupedLineEnds = groupedLineEnds(grouping, outcome.lineEnds);
    grouping.possible = false;  // the faults of a second read go straight out
    GroupedRecords records{grouping.eol, reporting.groupedLineEnds};
    if (!grouping.overflowed) {
        for (PlacedFault fault : grouping.held) {
            if (records.lineEnds == 0 || groupedRecord(records, fault)) report(reporting, fault);
        }
        return {};
    }
    if (std::string error = rewindInput(file); !error.empty()) return error;
    Reprint reprint{&reporting, records};
    const CheckReceiver receiver{&reprint, onReprintedFault, nullptr, nullptr};
    return checkInput(file, checkRequest(scanner, false, false), receiver, scanner.buffer).error;
}

bool repairsInPlace(const ScanSettings& settings, const WorkItem& item, const CheckOutcome& outcome) {
    return settings.options->fix && item.origin != Origin::StandardInput && outcome.faults > 0;
}

// Whether anything of the run goes to standard output: not with -q, unless standard input is
// repaired there.
bool writesToOutput(const ScanSettings& settings) {
    return !settings.options->quiet || settings.linesTo == Stream::Error;
}

// The rewrite through the descriptor that was checked, in the folder that holds its name: the
// walk's, or for a name given the one its path leads to.
ReplaceResult repairOpened(const ScanSettings& settings, const engine::CheckTable& table, bool text,
                           const WorkItem& item, OpenResult& opened, FixPolicy policy,
                           FinalLineEnd finalLineEnd) {
    const ScanOptions& options = *settings.options;
    const HardLinks links = options.fixHardLinks ? HardLinks::Allow : HardLinks::Refuse;
    if (opened.kind != EntryKind::File) return {false, "not a regular file; not rewritten"};
    RepairTarget target{&opened.file, item.folder, item.name, item.path};
    if (!target.folder) {
        ContainingFolder holder = containingFolder(item.path);
        if (!holder.folder) return {false, holder.error};
        target.folder = std::move(holder.folder);
        target.name = std::move(holder.name);
    }
    const BinaryContent content =
        text || options.binaryFiles == BinaryFiles::Check ? BinaryContent::Rewrite : BinaryContent::Keep;
    return replaceWithRepair(target, policy, table, {links, content, finalLineEnd});
}

// Named on standard error once rewritten, unless -q.
ItemResult rewriteInPlace(const Scanner& scanner, const WorkItem& item, OpenResult& opened,
                          ItemOutput& output, ItemResult checked, const LineEndCounts& counts) {
    const ScanSettings& settings = *scanner.settings;
    // Once standard output refuses a write, no file is rewritten: what was repaired could no
    // longer be told, and the same files are repaired at any number of jobs. The rewrites then
    // take turns in walk order; with -q nothing goes to standard output, and they need not.
    if (writesToOutput(settings) && !writeNowInTurn(output)) return checked;
    const FixPolicy policy = countedPolicy(fixPolicyOf(*settings.options, scanner.rules), counts);
    const ReplaceResult replaced = repairOpened(settings, *scanner.table, scanner.rules.text, item, opened,
                                                policy, finalLineEndOf(scanner.rules));
    if (replaced.binary != Content::Text) {
        errorLine(output, item.shown,
                  "binary (" + std::string(contentWords(replaced.binary)) + "); not rewritten");
        if (replaced.error.empty()) return checked;
    }
    if (!replaced.error.empty()) return troubled(checked, output, item.shown, replaced.error);
    checked.rewritten = replaced.changed;
    if (replaced.changed && !settings.options->quiet)
        output.err += rewrittenLine(shownForLine(item.shown), policy);
    return checked;
}

// The file's trouble, for the log too.
ItemResult troubledFile(Scanner& scanner, ItemResult result, ItemOutput& output, const WorkItem& item,
                        const std::string& reason) {
    scanner.sarifFile.note = SarifNote::Trouble;
    scanner.sarifFile.reason = reason;
    return troubled(result, output, item.shown, reason);
}

// The file's rules, named with -v; a result when they end the item before its check: trouble, or
// binary by its repository's word.
std::optional<ItemResult> takeRules(Scanner& scanner, const WorkItem& item, ItemOutput& output) {
    const ScanSettings& settings = *scanner.settings;
    scanner.rules = rulesFor(*settings.options, settings.sources, item);
    const FileRules& rules = scanner.rules;
    if (settings.options->verbose) {
        for (const std::string& note : rules.notes) errorLine(output, item.shown, note);
    }
    if (!rules.error.empty()) return troubledFile(scanner, {}, output, item, rules.error);
    if (rules.binary && settings.options->binaryFiles != BinaryFiles::Check) {
        scanner.sarifFile.note = SarifNote::BinarySkipped;
        const std::string why = "binary file skipped (" + *rules.binary + ")";
        ItemResult result = skipped(settings, item, output, why.c_str());
        result.binarySkipped = true;
        return result;
    }
    // The tables are made once for a run of files with the same rules, not once a file.
    const bool own = rules.rules != settings.options->rules;
    const bool consistent = rules.rules.eol == EolPolicy::Consistent;
    if ((own || consistent) && scanner.ownRules != rules.rules) {
        scanner.ownRules = rules.rules;
        scanner.ownTable = makeRulesTable(rules.rules);
        if (consistent) scanner.lfStyleTable = makeRulesTable(rules.rules, LineEndStyle::Lf);
    }
    scanner.table = own ? &scanner.ownTable : &settings.table;
    scanner.lfStyle = consistent ? &scanner.lfStyleTable : nullptr;
    return std::nullopt;
}

ItemResult scanOne(Scanner& scanner, const WorkItem& item, ItemOutput& output) {
    const ScanSettings& settings = *scanner.settings;
    if (!item.error.empty()) return troubledFile(scanner, {}, output, item, item.error);
    if (!item.skipped.empty()) return skipped(settings, item, output, item.skipped.c_str());
    ItemFile file(item.listedAs == EntryKind::File ? openItem(item) : OpenResult{});
    std::string error;
    switch (readable(item, file.opened, error)) {
        case Readable::Yes: break;
        case Readable::Skipped: return skipped(settings, item, output, "not a regular file; skipped");
        case Readable::Trouble: return troubledFile(scanner, {}, output, item, error);
    }
    if (const std::string refused = refusedInput(settings, item, file.opened); !refused.empty()) {
        return troubledFile(scanner, {}, output, item, refused);
    }
    if (const std::optional<ItemResult> ruled = takeRules(scanner, item, output)) return *ruled;
    Reporting reporting = startReporting(settings, item, output, scanner.rules);
    reporting.table = scanner.table;
    reporting.grouping.possible = mayGroup(settings, item, file.opened, scanner.rules);
    reporting.grouping.eol = scanner.rules.rules.eol;
    if (settings.sarif != nullptr) reporting.sarif = &scanner.sarifFile;
    const CheckOutcome outcome = checkOpened(scanner, reporting, item, file.opened.file);
    if (outcome.skipped) {
        scanner.sarifFile.note = SarifNote::BinarySkipped;
        const std::string why = "binary file skipped (" + std::string(contentWords(outcome.content)) + ")";
        ItemResult result = skipped(settings, item, output, why.c_str());
        result.binarySkipped = true;
        return result;
    }
    ItemResult checked{
        .faulty = outcome.faults > 0, .checked = outcome.error.empty(), .faults = outcome.faults};
    if (!outcome.error.empty()) return troubledFile(scanner, checked, output, item, outcome.error);
    if (const std::string reread = printHeld(scanner, reporting, file.opened.file, outcome);
        !reread.empty()) {
        return troubledFile(scanner, checked, output, item, reread);
    }
    printSummary(reporting, outcome.faults);
    if (!repairsInPlace(settings, item, outcome)) return checked;
    if (const std::string binary = keptAsBinary(scanner, outcome); !binary.empty()) {
        errorLine(output, item.shown, "binary (" + binary + "); not rewritten");
        return checked;
    }
    return rewriteInPlace(scanner, item, file.opened, output, checked, outcome.lineEnds);
}

// A listed name is opened in its folder as a name the walk finds is: a link it has become since
// the walk looked at it is not followed, and on Windows no device is opened for a name on disk.
ItemResult scanListedOrOne(Scanner& scanner, const WorkItem& item, ItemOutput& output) {
    if (item.origin != Origin::Listed || item.folder || !item.error.empty() || !item.skipped.empty()) {
        return scanOne(scanner, item, output);
    }
    ContainingFolder holder = listedFolder(item.path);
    if (!holder.folder) return troubledFile(scanner, {}, output, item, holder.error);
    WorkItem inFolder = item;
    inFolder.folder = std::move(holder.folder);
    inFolder.name = std::move(holder.name);
    return scanOne(scanner, inFolder, output);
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
    for (const Stream stream : {Stream::Output, Stream::Error}) {
        if (const auto identity = streamFileIdentity(stream)) settings.outputFiles.push_back(*identity);
    }
    return settings;
}

Scanner makeScanner(const ScanSettings& settings) {
    Scanner scanner;
    scanner.settings = &settings;
    scanner.buffer = makeCheckBuffer();
    scanner.table = &settings.table;
    return scanner;
}

ItemResult scanItem(Scanner& scanner, const WorkItem& item, ItemOutput& output) {
    const ScanSettings& settings = *scanner.settings;
    if (settings.sarif == nullptr) return scanListedOrOne(scanner, item, output);
    scanner.sarifFile = {.path = item.shown};
    const ItemResult result = scanListedOrOne(scanner, item, output);
    output.inTurn = [log = settings.sarif, file = std::move(scanner.sarifFile)] { addSarifFile(*log, file); };
    return result;
}

}  // namespace crlscan
