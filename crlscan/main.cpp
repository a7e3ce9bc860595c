// SPDX-License-Identifier: BSD-2-Clause
// crlscan: the byte check of crlfix for scripts, CI and editors, in GNU conventions: many
// files, one fault a line, an exit status that tells.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crlscan/check/chunks.h"
#include "crlscan/item.h"
#include "crlscan/jobs.h"
#include "crlscan/options/options.h"
#include "crlscan/output/sarif.h"
#include "crlscan/output/summary.h"
#include "crlscan/rules/editorconfig.h"
#include "crlscan/rules/gitattributes.h"
#include "crlscan/rules/sources.h"
#include "crlscan/system/files.h"
#include "crlscan/system/processors.h"
#include "crlscan/system/session.h"
#include "crlscan/walk/walk.h"

namespace {

constexpr int exitClean = 0;
constexpr int exitFaulty = 1;
constexpr int exitTrouble = 2;

}  // namespace

namespace crlscan {

namespace {

unsigned jobCount(const ScanOptions& options) {
    return options.jobs != 0 ? options.jobs : processorCount();
}

// Each worker checks with its own scanner, whose read buffer no other thread touches.
MakeScan workerScan(const ScanSettings& settings) {
    return [&settings]() -> ScanItem {
        return [scanner = makeScanner(settings)](const WorkItem& item, ItemOutput& output) mutable {
            return scanItem(scanner, item, output);
        };
    };
}

// Two repairs of one file at once would race; a check beside a repair would see either.
SameFile sameFileOf(const ScanOptions& options) {
    return options.fix ? SameFile::OneNameAtATime : SameFile::AnyTime;
}

bool environmentSays(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set != nullptr && (value.empty() ? *set != '\0' : std::string_view(set) == value);
}

// grep's --color: auto colours a terminal only, and never one that cannot show colour or a
// user who asked for none (NO_COLOR, https://no-color.org). Only the gnu lines have colours.
Colour colourOf(const ScanOptions& options, Stream linesTo) {
    if (options.format != Format::Gnu) return Colour::Off;
    switch (options.colour) {
        case ColourChoice::Never: return Colour::Off;
        case ColourChoice::Always: (void)allowEscapes(linesTo); return Colour::On;
        case ColourChoice::Auto: break;
    }
    if (environmentSays("NO_COLOR", "") || environmentSays("TERM", "dumb") || !isTerminal(linesTo)) {
        return Colour::Off;
    }
    return allowEscapes(linesTo) ? Colour::On : Colour::Off;
}

// -q, -l and -c print in the place of the faults, the log included.
bool writesSarifLog(const ScanOptions& options) {
    return options.format == Format::Sarif && !options.quiet && !options.filesWithFaults && !options.count;
}

// On a terminal a person reads the run's end; a script asks with --stats.
void printRunSummary(const ScanOptions& options, const RunTotals& totals) {
    if (!options.stats && !isTerminal(Stream::Error)) return;
    const bool stopsEarly = options.quiet || options.filesWithFaults || options.maxCount.has_value();
    const SummaryParts parts{stopsEarly ? FaultCount::Partial : FaultCount::Known,
                             options.fix ? Rewrites::Yes : Rewrites::No};
    (void)writeStream(Stream::Error, summaryLine(totals, parts));
}

// git's attributes of each file, by its path; standard input has those of its --label.
std::function<RuleHints(const WorkItem&)> gitSource(const ScanOptions& options, GitAttributes& git) {
    return [&options, &git](const WorkItem& item) -> RuleHints {
        if (item.origin != Origin::StandardInput) return gitHints(git, item.path);
        return options.label ? gitHints(git, *options.label) : RuleHints{};
    };
}

JobsResult runScan(const ScanOptions& options) {
    SarifLog sarif;
    ScanSettings settings = makeScanSettings(options);
    RuleSources sources;
    std::shared_ptr<GitAttributes> git;
    if (options.gitAttributes) {
        git = startGitAttributes();
        sources.git = gitSource(options, *git);
    }
    sources.editorConfig = makeEditorConfigSource(options);
    settings.sources = &sources;
    settings.colour = colourOf(options, settings.linesTo);
    if (writesSarifLog(options)) settings.sarif = &sarif;
    Walk walk = startWalk(options);
    if (git) {
        walk.announce = [&git](const std::string& prefix, const std::vector<std::string>& paths,
                               const GitEntriesSeen* seen, std::function<void()> ready) {
            return announceToGit(*git, prefix, paths, seen, std::move(ready));
        };
    }
    shareCheckThreads(jobCount(options));
    JobsResult result = runJobs(walk, jobCount(options), workerScan(settings), sameFileOf(options));
    if (git) {
        for (const std::string& line : finishGitAttributes(*git)) {
            if (options.verbose) (void)writeStream(Stream::Error, "crlscan: " + line + '\n');
        }
    }
    if (settings.sarif != nullptr && result.writeError.empty()) {
        const std::string log = sarifDocument(sarif, workingFolder(), !result.trouble);
        result.writeError = writeStream(settings.linesTo, log);
    }
    printRunSummary(options, result.totals);
    return result;
}

int writeErrorStatus(const std::string& reason) {
    (void)writeStream(Stream::Error, "crlscan: write error: " + reason + '\n');
    return exitTrouble;
}

// --help and --version: the text on standard output, and a refused write said as any other.
int printed(const std::string& text) {
    const std::string reason = writeStream(Stream::Output, text);
    return reason.empty() ? exitClean : writeErrorStatus(reason);
}

int exitStatus(const JobsResult& result) {
    if (!result.writeError.empty()) return writeErrorStatus(result.writeError);
    if (result.trouble) return exitTrouble;
    return result.faulty ? exitFaulty : exitClean;
}

}  // namespace

}  // namespace crlscan

int main(int argc, char** argv) {
    using namespace crlscan;
    startProcess();
    std::vector<std::string> arguments = programArguments(argc, argv);
    std::vector<char*> words;
    words.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) words.push_back(argument.data());
    words.push_back(nullptr);
    const ParsedCommandLine parsed = parseCommandLine(static_cast<int>(arguments.size()), words.data());
    switch (parsed.outcome) {
        case ParseOutcome::Help: return printed(helpText());
        case ParseOutcome::Version: return printed(versionText());
        case ParseOutcome::UsageError: {
            const std::string message =
                "crlscan: " + parsed.error + "\nTry 'crlscan --help' for more information.\n";
            (void)writeStream(Stream::Error, message);
            return exitTrouble;
        }
        case ParseOutcome::Run: break;
    }
    return exitStatus(runScan(parsed.options));
}
