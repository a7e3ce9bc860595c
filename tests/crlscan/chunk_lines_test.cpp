// SPDX-License-Identifier: BSD-2-Clause
// A large file's fault lines made on the threads that check its chunks, their line numbers put
// in by the thread that hands them out: the same bytes as each fault printed in one pass, in
// every line format, when a chunk's lines outgrow its buffer and when the printing stops.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "crlscan/check/chunks.h"
#include "crlscan/check/rules.h"
#include "crlscan/output/output.h"
#include "tests/harness/harness.h"

namespace crlscan {
namespace {

struct Printer {
    Format format = Format::Json;
    ShownName name;
    WithName withName = WithName::No;
    Colour colour = Colour::Off;
    std::string out;
    std::int64_t calls = 0;       // of `appended`
    std::int64_t mostAtOnce = 0;  // faults in one call
    std::int64_t stopAfter = -1;  // calls after which the printing stops
};

bool printFault(void* context, const PlacedFault& fault) {
    auto& printer = *static_cast<Printer*>(context);
    appendFault(printer.out, printer.format, printer.name, printer.withName, printer.colour, fault);
    return true;
}

std::size_t leaveLine(const void* context, std::string& out, const PlacedFault& fault) {
    const auto& printer = *static_cast<const Printer*>(context);
    return appendFaultLeavingLine(out, printer.format, printer.name, printer.withName, printer.colour, fault);
}

bool appended(void* context, std::int64_t faults) {
    auto& printer = *static_cast<Printer*>(context);
    printer.mostAtOnce = std::max(printer.mostAtOnce, faults);
    return ++printer.calls != printer.stopAfter;
}

// An open file holding `bytes`, closed at the end of the test.
struct TestFile {
    InputFile file;
    explicit TestFile(const std::string& bytes) {
        const std::string path = makeRunFolder() + "/input";
        writeFile(path, bytes);
        file = openForReading(path).file;
    }
    TestFile(const TestFile&) = delete;
    TestFile& operator=(const TestFile&) = delete;
    ~TestFile() { closeFile(file); }
};

// Lines of CR LF text, now and then with a tab, a lone CR, a NUL or an LF alone; lines far into
// the file take numbers of several widths.
std::string faultyText(std::size_t lines) {
    std::mt19937 random(11);
    static const std::vector<std::string> faults = {"\t", "\r", std::string(1, '\0'), "\x7f"};
    std::string text;
    for (std::size_t line = 0; line < lines; ++line) {
        text += "some text";
        if (random() % 4 == 0) text += faults[random() % faults.size()];
        text += random() % 9 == 0 ? "\n" : " and more\r\n";
    }
    return text;
}

TEST(ChunkLines, LinesMadeWhereTheChunkIsCheckedAreThoseOfEachFault) {
    const std::string text = faultyText(30000);
    TestFile input(text);
    CheckRules rules;
    const engine::CheckTable table = makeRulesTable(rules);
    const CheckRequest request{&table};
    std::vector<std::int64_t> starts{0};
    for (std::int64_t at = 7000; at < static_cast<std::int64_t>(text.size()); at += 23000)
        starts.push_back(at);

    struct Case {
        const char* what;
        Format format;
        WithName withName;
        Colour colour;
        std::size_t heldText;  // the plan's
        std::int64_t stopAfter;
    };
    const std::size_t plenty = std::size_t{1} << 20;
    const Case cases[] = {
        {"json", Format::Json, WithName::No, Colour::Off, plenty, -1},
        {"gnu", Format::Gnu, WithName::No, Colour::Off, plenty, -1},
        {"gnu in colour", Format::Gnu, WithName::No, Colour::On, plenty, -1},
        {"crlfix with names", Format::Crlfix, WithName::Yes, Colour::Off, plenty, -1},
        // Lines that fill a chunk's buffer: the rest of its faults wait as faults, and it is
        // finished in its turn.
        {"json, small buffers", Format::Json, WithName::No, Colour::Off, 500, -1},
        {"gnu in colour, small buffers", Format::Gnu, WithName::No, Colour::On, 1, -1},
        // Printing that stops after the lines of some chunks: nothing after them.
        {"json, stopped", Format::Json, WithName::No, Colour::Off, plenty, 3},
    };
    for (const Case& c : cases) {
        // A name with a space and a byte that is not UTF-8, escaped and in base64 in json.
        const ShownName name = prepareName("dir/a b\xff.txt", c.format);
        Printer expected{c.format, name, c.withName, c.colour};
        lseek(static_cast<int>(input.file.handle), 0, SEEK_SET);
        std::vector<std::uint8_t> buffer = makeCheckBuffer();
        const CheckOutcome whole = checkInput(input.file, request, {&expected, printFault}, buffer);
        ASSERT_GT(whole.faults, 1000) << c.what;
        // The line ends, as chunks whose faults go to the receiver count them.
        Printer plain{c.format, name, c.withName, c.colour};
        const CheckOutcome counted = checkInChunks(input.file, request, {&plain, printFault}, {starts, 3});
        for (const unsigned threads : {1U, 4U}) {
            Printer got{c.format, name, c.withName, c.colour};
            got.stopAfter = c.stopAfter;
            const FaultLines lines{&got, leaveLine, &got.out, &got, appended};
            ChunkPlan plan{starts, threads, ChunkReads::Read};
            plan.heldText = c.heldText;
            const CheckOutcome outcome = checkInChunks(input.file, request, {&got, printFault}, plan, &lines);
            const std::string what = std::string(c.what) + ", " + std::to_string(threads) + " threads";
            if (c.stopAfter < 0) {
                EXPECT_TRUE(got.out == expected.out) << what;
                EXPECT_EQ(outcome.faults, whole.faults) << what;
                EXPECT_TRUE(outcome.lineEnds.known) << what;
                EXPECT_EQ(outcome.lineEnds.lf, counted.lineEnds.lf) << what;
                EXPECT_EQ(outcome.lineEnds.crLf, counted.lineEnds.crLf) << what;
                EXPECT_EQ(outcome.lineEnds.loneCr, counted.lineEnds.loneCr) << what;
                EXPECT_FALSE(outcome.stopped) << what;
            } else {
                EXPECT_TRUE(outcome.stopped) << what;
                EXPECT_EQ(got.calls, c.stopAfter) << what;
                EXPECT_LT(got.out.size(), expected.out.size()) << what;
                EXPECT_TRUE(expected.out.starts_with(got.out)) << what;
            }
            EXPECT_GT(got.calls, 0) << what;
            // A chunk holds its buffer's worth of lines (each over 40 bytes here) and one more.
            EXPECT_LE(got.mostAtOnce, static_cast<std::int64_t>(c.heldText / 40 + 1)) << what;
        }
    }
}

// Through the program: a file large enough to be cut into chunks, printed in each line format at
// one job and at several, and with a fault limit that keeps the lines on the printing thread.
TEST(ChunkLines, ALargeFilePrintsAlikeOnAnyNumberOfJobs) {
    const RunFolder folder;
    std::string text = faultyText(200000);
    while (text.size() < 6 * 1024 * 1024) text += text.substr(0, 1024 * 1024);
    writeFile(folder.path + "/a b\xff.txt", text);
    const std::vector<std::vector<std::string>> formats = {
        {"--format=json"},
        {"--format=gnu", "--eol=any"},
        {"--format=gnu", "--eol=any", "--color=always"},
        {"--format=crlfix", "-H"},
        {"--format=json", "-m", "40000"},
    };
    for (const auto& format : formats) {
        RunRequest request;
        request.program = crlscanPath();
        request.folder = folder.path;
        request.args = {"-j1"};
        request.args.insert(request.args.end(), format.begin(), format.end());
        request.args.push_back("a b\xff.txt");
        const RunResult one = runProgram(request);
        EXPECT_EQ(one.exitStatus, 1) << format[0];
        EXPECT_GT(one.out.size(), 1000000u) << format[0];
        for (const char* jobs : {"-j3", "-j8"}) {
            request.args[0] = jobs;
            const RunResult many = runProgram(request);
            EXPECT_TRUE(many.out == one.out) << format[0] << " " << format.size() << " " << jobs;
            EXPECT_EQ(many.err, one.err) << jobs;
            EXPECT_EQ(many.exitStatus, 1) << jobs;
        }
    }
}

}  // namespace
}  // namespace crlscan
