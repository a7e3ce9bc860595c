// SPDX-License-Identifier: BSD-2-Clause
// crlscan: the byte check of crlfix for scripts, CI and editors, in GNU conventions: many
// files, one fault a line, an exit status that tells.

#include <string>
#include <vector>

#include "crlscan/item.h"
#include "crlscan/jobs.h"
#include "crlscan/options/options.h"
#include "crlscan/system/files.h"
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
    const ScanOptions& options = parsed.options;
    const ScanSettings settings = makeScanSettings(options);
    Walk walk = startWalk(options);
    const JobsResult result = runJobs(walk, jobCount(options), workerScan(settings), sameFileOf(options));
    return exitStatus(result);
}
