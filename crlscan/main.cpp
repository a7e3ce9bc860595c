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

int main(int argc, char** argv) {
    using namespace crlscan;
    startProcess();
    std::vector<std::string> arguments = programArguments(argc, argv);
    std::vector<char*> words;
    for (std::string& argument : arguments) words.push_back(argument.data());
    words.push_back(nullptr);
    const ParsedCommandLine parsed = parseCommandLine(static_cast<int>(arguments.size()), words.data());
    switch (parsed.outcome) {
        case ParseOutcome::Help:
            return writeStream(Stream::Output, helpText()).empty() ? exitClean : exitTrouble;
        case ParseOutcome::Version:
            return writeStream(Stream::Output, versionText()).empty() ? exitClean : exitTrouble;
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
    const unsigned jobs = options.jobs != 0 ? options.jobs : processorCount();
    // Two repairs of one file at once would race; a check beside a repair would see either.
    const bool oneNameAtATime = options.fix.has_value();
    const JobsResult result = runJobs(
        walk, jobs,
        [&](const WorkItem& item, ItemOutput& output, std::vector<std::uint8_t>& buffer) {
            return scanItem(settings, item, output, buffer);
        },
        oneNameAtATime);
    if (!result.writeError.empty()) {
        (void)writeStream(Stream::Error, "crlscan: write error: " + result.writeError + '\n');
        return exitTrouble;
    }
    if (result.trouble) return exitTrouble;
    return result.faulty ? exitFaulty : exitClean;
}
