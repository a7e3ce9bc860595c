// SPDX-License-Identifier: BSD-2-Clause
// crlscan's standard streams end to end: a closed one never becomes a file the run writes, the
// file a stream goes to is never read as input, and a refused write stops the run alike at any
// number of jobs.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/crlscan/crlscan_harness.h"

namespace fs = std::filesystem;

namespace {

// The shell's redirection `redirect` around the run: the harness's streams are set up first.
std::vector<std::string> shellAround(const std::string& redirect) {
    return {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect};
}

std::string numbered(const std::string& stem, int n) {
    std::string digits = std::to_string(n);
    return stem + std::string(4 - digits.size(), '0') + digits + ".txt";
}

// Every other file has a second name, so that --fix refuses it with a message on standard
// error while a temporary file of another worker is open.
TEST(StandardStreams, AClosedStandardErrorNeverReachesARepairedFile) {
    constexpr int files = 3000;
    RunRequest request;
    request.program = crlscanPath();
    request.args = {"-q", "-r", "--fix", "-j8", "E"};
    for (int n = 0; n < files; ++n) request.files[numbered("E/f", n)] = "one\ntwo\n";
    request.prepare = [](const std::string& folder) {
        for (int n = 1; n < files; n += 2) {
            fs::create_hard_link(folder + "/" + numbered("E/f", n), folder + "/" + numbered("E/link", n));
        }
    };
    request.closedDescriptors = {2};
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 2);  // the linked files are refused
    int wrong = 0;
    for (int n = 0; n < files; ++n) {
        const std::string expected = n % 2 == 0 ? "one\r\ntwo\r\n" : "one\ntwo\n";
        if (run.files.at(numbered("E/f", n)) != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

struct OutputCase {
    std::string title;
    std::vector<std::string> args;
    std::string redirect;  // the shell's, around the run
    std::string err;
    std::string report;  // report.txt afterwards
    std::string a;       // a.txt afterwards
};

void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.title;
}

class OutputIsNeverInput : public ::testing::TestWithParam<OutputCase> {};

const std::string faulty = "one\ntwo\n";
const std::string faultyLines =
    "a.txt:1:4: error: byte 10 (lf) not allowed\na.txt:2:4: error: byte 10 (lf) not allowed\n";

TEST_P(OutputIsNeverInput, TheFileAStreamGoesToIsSkipped) {
    const OutputCase& c = GetParam();
    RunRequest request;
    request.program = crlscanPath();
    request.args = c.args;
    request.args.insert(request.args.begin(), "--each-line-end");
    request.files = {{"a.txt", faulty}, {"report.txt", ""}};
    request.wrapper = shellAround(c.redirect);
    // Were the report read back, it would grow until this limit stops it.
    request.fileSizeLimit = 1 << 20;
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.files.at("report.txt"), c.report);
    EXPECT_EQ(run.files.at("a.txt"), c.a);
}

INSTANTIATE_TEST_SUITE_P(
    Crlscan, OutputIsNeverInput,
    ::testing::Values(OutputCase{"ReportInTheTree",
                                 {"-r"},
                                 ">report.txt",
                                 "crlscan: report.txt: input file is also the output\n",
                                 faultyLines,
                                 faulty},
                      OutputCase{"ReportInTheTreeWithFix",
                                 {"-r", "--fix"},
                                 ">report.txt",
                                 "crlscan: a.txt: rewritten with CR LF line ends\n"
                                 "crlscan: report.txt: input file is also the output\n",
                                 faultyLines,
                                 "one\r\ntwo\r\n"},
                      OutputCase{"AppendedToItself",
                                 {"a.txt"},
                                 ">>a.txt",
                                 "crlscan: a.txt: input file is also the output\n",
                                 "",
                                 faulty},
                      OutputCase{"AppendedToItselfWithFix",
                                 {"--fix", "a.txt"},
                                 ">>a.txt",
                                 "crlscan: a.txt: input file is also the output\n",
                                 "",
                                 faulty},
                      OutputCase{"StandardInputIsTheOutput",
                                 {"--fix", "-"},
                                 "<a.txt >>a.txt",
                                 "crlscan: -: input file is also the output\n",
                                 "",
                                 faulty},
                      // The message goes to the file itself, which is not rewritten under it.
                      OutputCase{"ErrorsInTheFileWithFix",
                                 {"--fix", "a.txt"},
                                 "2>>a.txt",
                                 "",
                                 "",
                                 faulty + "crlscan: a.txt: input file is also the output\n"}),
    [](const auto& test) { return test.param.title; });

int changedFiles(const RunResult& run, const std::string& before) {
    int changed = 0;
    for (const auto& [name, bytes] : run.files) changed += bytes != before ? 1 : 0;
    return changed;
}

// Were the files after the failed write repaired, the count would depend on the jobs; were
// the files under way printed, so would the messages (gone.txt's).
TEST(StandardStreams, AfterAWriteErrorNoFileIsRewrittenAtAnyJobs) {
    std::map<std::string, std::string> files;
    for (int n = 0; n < 400; ++n) files[numbered("t/f", n)] = faulty;
    for (const char* jobs : {"-j1", "-j4"}) {
        RunRequest request;
        request.program = crlscanPath();
        request.args = {"-r", "--fix", jobs, numbered("t/f", 0), "gone.txt", "t"};
        request.files = files;
        request.wrapper = shellAround(">/dev/full");
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.err, "crlscan: write error: No space left on device\n") << jobs;
        EXPECT_EQ(run.exitStatus, 2) << jobs;
        EXPECT_EQ(changedFiles(run, faulty), 0) << jobs;
    }
}

TEST(StandardStreams, HelpAndVersionSayTheirWriteError) {
    for (const char* option : {"--help", "--version"}) {
        RunRequest request;
        request.program = crlscanPath();
        request.args = {option};
        request.wrapper = shellAround(">/dev/full");
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.err, "crlscan: write error: No space left on device\n") << option;
        EXPECT_EQ(run.exitStatus, 2) << option;
    }
}

}  // namespace
