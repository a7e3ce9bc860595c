// SPDX-License-Identifier: BSD-2-Clause
// crlscan end to end: formats, counts, exit statuses, names, the walk, binary files, -j.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "tests/crlscan/crlscan_harness.h"

namespace fs = std::filesystem;

namespace {

// A lone CR, a tab, a lone LF, a byte above 127 and a final CR.
const std::string worked = "A\rB\t\r\n\n\xe9\r";

const std::string workedGnu =
    "w.txt:1:3: error: CR not followed by LF\n"
    "w.txt:1:4: error: byte 9 (tab) not allowed\n"
    "w.txt:2:1: error: byte 10 (lf) not allowed\n"
    "w.txt:3:1: error: byte 233 not allowed\n"
    "w.txt:3:3: error: CR not followed by LF\n";

// One command line and the exact standard output it must give. The files, the empty standard error
// and the exit status 1 are common to the cases and stand in the test body.
struct FormatCase {
    std::vector<std::string> args;
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. Without it a failing case would be shown as the raw bytes of the struct instead of
// its arguments.
void PrintTo(const FormatCase& c, std::ostream* out) {
    printArgs(c.args, out);
}

class Formats : public ::testing::TestWithParam<FormatCase> {};

// Both files are there in each run, and the arguments choose which are read. Status 1 holds for
// the silent cases too: -q and --max-count=0 print nothing but still report the faults, and bytes
// flagged with -F count as faults although their lines say warning. A case with a clean result
// would need its own test.
TEST_P(Formats, WorkedExampleByteForByte) {
    const FormatCase& c = GetParam();
    const RunResult run = runCrlscan(c.args, {{"w.txt", worked}, {"ok.txt", "fine\r\nx#y\r\n"}});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
}

// Lengths are given where the output holds NUL bytes, since a plain literal would end at the
// first: the -cZ text is 6 + 2 + 7 + 2 = 17 bytes and the -lZ text 6 + 6 = 12. The -cZ literal is
// also split after each \0, because "\05" would be read as one octal escape. In ok.txt the # is
// byte 8: four letters, CR, LF, x, then #.
INSTANTIATE_TEST_SUITE_P(
    Crlscan, Formats,
    ::testing::Values(
        FormatCase{{"w.txt"}, workedGnu}, FormatCase{{"--format=gnu", "w.txt", "ok.txt"}, workedGnu},
        FormatCase{
            {"--format=json", "w.txt"},
            "{\"path\":\"w.txt\",\"line\":1,\"column\":3,\"position\":3,\"kind\":\"pairing\"}\n"
            "{\"path\":\"w.txt\",\"line\":1,\"column\":4,\"position\":4,\"kind\":\"byte\",\"value\":9}\n"
            "{\"path\":\"w.txt\",\"line\":2,\"column\":1,\"position\":7,\"kind\":\"byte\",\"value\":10}\n"
            "{\"path\":\"w.txt\",\"line\":3,\"column\":1,\"position\":8,\"kind\":\"byte\",\"value\":233}\n"
            "{\"path\":\"w.txt\",\"line\":3,\"column\":3,\"position\":10,\"kind\":\"pairing\"}\n"},
        FormatCase{{"--format=crlfix", "w.txt"},
                   "CR/LF not in sequence : Position =         3\n"
                   "Char(  9) at position         4\n"
                   "Char( 10) at position         7\n"
                   "Char(233) at position         8\n"
                   "CR/LF not in sequence : Position =        10\n"},
        FormatCase{{"--format=crlfix", "-H", "-F#", "ok.txt"}, "ok.txt:Char( 35) at position         8\n"},
        FormatCase{{"--format=crlfix", "--no-filename", "-F#", "ok.txt", "w.txt"},
                   "Char( 35) at position         8\n"
                   "CR/LF not in sequence : Position =         3\n"
                   "Char(  9) at position         4\n"
                   "Char( 10) at position         7\n"
                   "Char(233) at position         8\n"
                   "CR/LF not in sequence : Position =        10\n"},
        FormatCase{{"--eol=lf", "w.txt"},
                   "w.txt:1:2: error: byte 13 (cr) not allowed\n"
                   "w.txt:1:4: error: byte 9 (tab) not allowed\n"
                   "w.txt:1:5: error: byte 13 (cr) not allowed\n"
                   "w.txt:3:1: error: byte 233 not allowed\n"
                   "w.txt:3:2: error: byte 13 (cr) not allowed\n"},
        FormatCase{{"--eol=any", "-a", "tab,0x80-0xff", "w.txt"},
                   "w.txt:1:3: error: CR not followed by LF\n"
                   "w.txt:3:3: error: CR not followed by LF\n"},
        FormatCase{
            {"-F", "#x", "ok.txt"},
            "ok.txt:2:1: warning: byte 120 ('x') flagged\nok.txt:2:2: warning: byte 35 ('#') flagged\n"},
        FormatCase{{"-c", "w.txt"}, "5\n"}, FormatCase{{"-c", "w.txt", "ok.txt"}, "w.txt:5\nok.txt:0\n"},
        FormatCase{{"-c", "-H", "w.txt"}, "w.txt:5\n"},
        FormatCase{{"-c", "--no-filename", "w.txt", "ok.txt"}, "5\n0\n"},
        FormatCase{{"-cZ", "w.txt", "ok.txt"},
                   std::string("w.txt\0"
                               "5\nok.txt\0"
                               "0\n",
                               17)},
        FormatCase{{"-c", "--max-count=2", "w.txt"}, "2\n"},
        FormatCase{{"-m", "2", "w.txt"},
                   "w.txt:1:3: error: CR not followed by LF\nw.txt:1:4: error: byte 9 (tab) not allowed\n"},
        FormatCase{{"--max-count=0", "w.txt"}, ""},
        FormatCase{{"-l", "ok.txt", "w.txt", "ok.txt"}, "w.txt\n"},
        FormatCase{{"-lZ", "w.txt", "w.txt"}, std::string("w.txt\0w.txt\0", 12)},
        FormatCase{{"-q", "w.txt"}, ""},
        // Control bytes by their names, and every byte above 127 by its value alone.
        FormatCase{
            {"--eol=lf", "--each-line-end", "-a", "nul-tab,vt,ff,so-us,del", "-F", "~", "ok.txt", "w.txt"},
            "ok.txt:1:5: error: byte 13 (cr) not allowed\nok.txt:2:4: error: byte 13 (cr) not allowed\n"
            "w.txt:1:2: error: byte 13 (cr) not allowed\nw.txt:1:5: error: byte 13 (cr) not allowed\n"
            "w.txt:3:1: error: byte 233 not allowed\nw.txt:3:2: error: byte 13 (cr) not allowed\n"}));

// Sends bytes 0 to 31, then 127, 128 and 255, through standard input and builds the expected lines
// by the same counting. With --eol=lf the only control byte accepted is LF, so CR appears here as
// a plain byte fault and not as a pairing fault.
TEST(Crlscan, MessagesNameEveryControlByte) {
    std::string input;
    for (int value = 0; value < 32; ++value) input += static_cast<char>(value);
    input += "\x7f\x80\xff";
    const RunResult run = runCrlscan({"--eol=lf", "-"}, {}, input);
    // Indexed by byte value, so the order matters. The entry lf is not used in a message but must
    // stay to keep the later names in place.
    const char* names[] = {"nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs",  "tab", "lf",
                           "vt",  "ff",  "cr",  "so",  "si",  "dle", "dc1", "dc2", "dc3", "dc4", "nak",
                           "syn", "etb", "can", "em",  "sub", "esc", "fs",  "gs",  "rs",  "us"};
    std::string expected;
    int line = 1;
    int column = 1;
    for (int value = 0; value < 32; ++value) {
        if (value != 10) {
            expected += "-:" + std::to_string(line) + ":" + std::to_string(column) + ": error: byte " +
                        std::to_string(value) + " (" + names[value] + ") not allowed\n";
        }
        ++column;
        // The column was already advanced for the LF itself, so it is set back only afterwards.
        // Byte 11 is then at 2:1 and byte 31 at 2:21, which is why the three bytes added below the
        // loop are expected at columns 22, 23 and 24.
        if (value == 10) line = 2, column = 1;
    }
    expected +=
        "-:2:22: error: byte 127 (del) not allowed\n-:2:23: error: byte 128 not allowed\n-:2:24: error: byte "
        "255 not allowed\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitStatus, 1);
}

// With no operand, standard input is read and shown as "-", and --label replaces that name.
TEST(Crlscan, StandardInputIsDashOrTheLabel) {
    EXPECT_EQ(runCrlscan({}, {}, "a\tb\r\n").out, "-:1:2: error: byte 9 (tab) not allowed\n");
    EXPECT_EQ(runCrlscan({"--label=stdin.txt", "-"}, {}, "a\tb\r\n").out,
              "stdin.txt:1:2: error: byte 9 (tab) not allowed\n");
    // Puts -c after the operands, so options must be recognised there too, and "-" between two
    // files, so the results must come out in operand order. The single LF on standard input is one
    // fault.
    const RunResult mixed = runCrlscan({"w.txt", "-", "w.txt", "-c"}, {{"w.txt", worked}}, "\n");
    EXPECT_EQ(mixed.out, "w.txt:5\n-:1\nw.txt:5\n");
}

TEST(Crlscan, ExitStatuses) {
    const std::map<std::string, std::string> files = {{"ok.txt", "fine\r\n"}, {"bad.txt", "bad\n"}};
    EXPECT_EQ(runCrlscan({"ok.txt"}, files).exitStatus, 0);
    EXPECT_EQ(runCrlscan({"ok.txt", "bad.txt"}, files).exitStatus, 1);
    // Empty input has no faults, so it gives status 0.
    EXPECT_EQ(runCrlscan({}, {}, "").exitStatus, 0);
    // Trouble wins over faults, and the other files are still checked.
    const RunResult missing = runCrlscan({"bad.txt", "nosuch.txt", "ok.txt", "bad.txt"}, files);
    EXPECT_EQ(missing.exitStatus, 2);
    // A name given twice is checked and reported twice. The second bad.txt comes after the missing
    // name, which shows that the run goes on past the trouble.
    EXPECT_EQ(missing.out,
              "bad.txt:1:4: error: byte 10 (lf) not allowed\nbad.txt:1:4: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(missing.err, "crlscan: nosuch.txt: No such file or directory\n");
    // Without -r a folder is trouble, although ok.txt beside it has no faults.
    const RunResult folder = runCrlscan({"ok.txt", "."}, files);
    EXPECT_EQ(folder.exitStatus, 2);
    EXPECT_EQ(folder.err, "crlscan: .: Is a directory\n");
    // Values on or just outside the limits: 10 and 13 are line ends, which -a does not take, and
    // 0-31 contains both; 65 is a printable letter; 0x100 is one more than a byte can hold; "9,"
    // ends in an empty item; tab-nul runs backwards from 9 to 0.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--bogus"},
                                               {"-x"},
                                               {"--eol=cr"},
                                               {"-a", "10"},
                                               {"-a", "13"},
                                               {"-a", "0-31"},
                                               {"-a", "65"},
                                               {"-a", "0x100"},
                                               {"-a", "9,"},
                                               {"-a", "tab-nul"},
                                               {"-F", "\t"},
                                               {"--format=xml"},
                                               {"-j", "0"},
                                               {"--max-count=-1"},
                                               {"--fix=cr"},
                                               {"--binary-files=text"},
                                               {"--files0-from=-", "ok.txt"}}) {
        std::vector<std::string> args = bad;
        // The added file has no faults, so status 2 can come only from the bad option, and the
        // empty output shows that no file was reported on. An option that lacks its value cannot
        // be tried in this loop, because ok.txt would be taken as the value; UsageErrorMessages
        // runs those without a file.
        args.emplace_back("ok.txt");
        const RunResult run = runCrlscan(args, files);
        EXPECT_EQ(run.exitStatus, 2) << bad[0];
        EXPECT_EQ(run.out, "") << bad[0];
        // Only the frame of the message is checked here. The exact words of some of these errors
        // are in UsageErrorMessages.
        EXPECT_TRUE(run.err.starts_with("crlscan: ")) << run.err;
        EXPECT_TRUE(run.err.ends_with("Try 'crlscan --help' for more information.\n")) << run.err;
    }
}

TEST(Crlscan, UnreadableFileIsTroubleForThatNameOnly) {
    SKIP_UNDER_WINE(notUnderWine::otherUser);
    RunRequest request;
    request.program = crlscanPath();
    request.args = {"secret.txt", "bad.txt"};
    request.files = {{"secret.txt", "x\r\n"}, {"bad.txt", "bad\n"}};
    // Mode 0 alone does not stop root from reading the file, so the run must also be unprivileged
    // for the open to fail. The unreadable file is named first so that the line for bad.txt proves
    // the run went on.
    request.prepare = withMode({"secret.txt"}, 0);
    request.unprivileged = true;
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.err, "crlscan: secret.txt: Permission denied\n");
    EXPECT_EQ(run.out, "bad.txt:1:4: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(run.exitStatus, 2);
}

TEST(Crlscan, FailedWriteIsTrouble) {
    RunRequest request;
    request.program = crlscanPath();
    request.args = {"bad.txt"};
    request.files = {{"bad.txt", "bad\n"}};
    // On Linux each write to /dev/full fails with "No space left on device". The fault in bad.txt
    // makes sure there is something to write, and the failed write raises the status from 1 to 2.
    request.stdoutPath = "/dev/full";
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "crlscan: write error: No space left on device\n");
}

// The 4 MiB of LFs give far more output than a pipe holds, so crlscan is still writing when the
// reader leaves after the second line. A small file could be written whole before that, and the
// run would end normally. The status is that of a program ended by the signal, in the shell's
// form: 128 + 13 = 141 on Linux.
TEST(Crlscan, ReaderGoingAwayEndsQuietly) {
    SKIP_UNDER_WINE(notUnderWine::readerGone);
    RunRequest request;
    request.program = crlscanPath();
    request.args = {"-j1", "--each-line-end", "big.txt"};
    request.files = {{"big.txt", std::string(4 * 1024 * 1024, '\n')}};
    request.stdoutReaderLeavesAfter = "big.txt:2:1";
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 128 + SIGPIPE);
    EXPECT_EQ(run.err, "");
}

TEST(Crlscan, HelpAndVersion) {
    const RunResult help = runCrlscan({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: crlscan [OPTION]... [FILE]...\n"));
    // An option added to crlscan is covered here only once its name is put in this list.
    for (const char* option :
         {"--eol", "--accept", "--flag", "--recursive", "--include", "--exclude-dir", "--files0-from",
          "--binary-files", "--format", "--count", "--files-with-faults", "--null", "--quiet", "--label",
          "--max-count", "--each-line-end", "--fix", "--fix-hard-links", "--jobs"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const RunResult version = runCrlscan({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // Only the major number is fixed, so a new minor version does not break the test.
    EXPECT_TRUE(version.out.starts_with("crlscan 1.")) << version.out;
}

// Names crlfix cannot take: absolute, long, with blanks, a leading '-'.
TEST(Crlscan, EveryNameIsTakenLiterally) {
    const std::string longName = std::string(200, 'n') + ".txt";
    // The folder is made before the request because its absolute path is needed in the arguments.
    // The long file is named twice, once relative and once absolute, and each line must repeat the
    // name as it was given.
    const RunFolder folder;
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder.path;
    request.files = {{longName, "1\n"}, {"with blanks.txt", "2\n"}, {"-dash.txt", "3\n"}};
    // The "--" ends the options. Without it -dash.txt would be read as a group of short options.
    request.args = {longName, "with blanks.txt", folder / longName, "--", "-dash.txt"};
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, longName + ":1:2: error: byte 10 (lf) not allowed\n" +
                           "with blanks.txt:1:2: error: byte 10 (lf) not allowed\n" + folder / longName +
                           ":1:2: error: byte 10 (lf) not allowed\n" +
                           "-dash.txt:1:2: error: byte 10 (lf) not allowed\n");
}

// A name that is not UTF-8 is its bytes in the lines, and in JSON valid text with the bytes beside.
TEST(Crlscan, ANameThatIsNotUtf8IsKeptAsBytes) {
    SKIP_UNDER_WINE(notUnderWine::windowsNames);
    const std::string latin1 = "caf\xe9.txt";
    const std::map<std::string, std::string> files = {{latin1, "4\n"}, {"with blanks.txt", "2\n"}};
    EXPECT_EQ(runCrlscan({latin1}, files).out, latin1 + ":1:2: error: byte 10 (lf) not allowed\n");
    // The byte 0xe9 starts no valid UTF-8 sequence here, so path shows U+FFFD (ef bf bd) in its
    // place and path_base64 carries the true bytes. The second name is valid text, so its line
    // must have no path_base64.
    const RunResult json = runCrlscan({"--format=json", latin1, "with blanks.txt"}, files);
    EXPECT_EQ(json.out,
              "{\"path\":\"caf\xef\xbf\xbd.txt\",\"path_base64\":\"Y2Fm6S50eHQ=\",\"line\":1,\"column\":2,"
              "\"position\":2,\"kind\":\"byte\",\"value\":10}\n"
              "{\"path\":\"with "
              "blanks.txt\",\"line\":1,\"column\":2,\"position\":2,\"kind\":\"byte\",\"value\":10}\n");
    // Each line has to be a whole JSON object by itself, as the output is not one JSON document.
    // The step to the next line relies on each line ending in a newline.
    for (std::size_t start = 0; start < json.out.size();) {
        const std::size_t end = json.out.find('\n', start);
        EXPECT_TRUE(nlohmann::json::parse(json.out.substr(start, end - start)).is_object());
        start = end + 1;
    }
}

TEST(Crlscan, JsonEscapesNamesThroughTheLibrary) {
    SKIP_UNDER_WINE(notUnderWine::windowsNames);
    // The name holds a quote, a backslash followed by the letter t, and the control byte 1. The
    // backslash pair must come out as two backslashes and a t, not as the escape for a tab.
    // Parsing the line back must give the same name.
    const std::string name = "q\"b\\t\x01.txt";
    const RunResult run = runCrlscan({"--format=json", name}, {{name, "\n"}});
    EXPECT_EQ(run.out,
              "{\"path\":\"q\\\"b\\\\t\\u0001.txt\",\"line\":1,\"column\":1,\"position\":1,\"kind\":\"byte\","
              "\"value\":10}\n");
    EXPECT_EQ(nlohmann::json::parse(run.out)["path"], name);
}

// Builds the tree that the WalkCase lists describe, so a file added here changes the expected
// names of several cases. The pair sub and sub- tests the order: by whole path sub-/x.txt would
// come first, since '-' is 45 and '/' is 47, but the walk sorts the entries of each folder, where
// sub comes before sub-.
void makeTree(const std::string& folder) {
    const auto put = [&](const std::string& name, const std::string& bytes) {
        fs::create_directories(fs::path(folder + "/" + name).parent_path());
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    };
    put("b.txt", "b\n");
    put("a.txt", "a\n");
    put("B.md", "B\n");
    put("sub/z.txt", "z\n");
    put("sub/deep/y.c", "y\n");
    put("sub-/x.txt", "x\n");
    put("build/out.txt", "o\n");
    put(".git/config", "g\n");
    put(".hg/h.txt", "h\n");
    put(".svn/s.txt", "s\n");
    // The length 16 keeps the NUL bytes, the first of which is byte 9. They are what makes the
    // file binary and skipped when a walk finds it.
    put("image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // The NUL is byte 8001, and the walks expect this file to be checked as text. Together with
    // image.png it shows that only a NUL near the start marks a file as binary.
    put("late-nul.txt", std::string(8000, 'x') + std::string(1, '\0'));
    put("clean.txt", "ok\r\n");
    // The target is relative to the folder that holds the link, so both links stay inside the tree
    // wherever it is made.
    fs::create_symlink("a.txt", folder + "/link.txt");
    fs::create_symlink("sub", folder + "/sublink");
}

// Turns "a.txt:1\nb.txt:0\n" into "a.txt b.txt ". It cuts at the last colon, so a colon inside a
// name does no harm. The space after each name, the last included, is why the expected lists end
// in one.
std::string namesOf(const std::string& countOutput) {
    std::string names;
    for (std::size_t start = 0; start < countOutput.size();) {
        const std::size_t end = countOutput.find('\n', start);
        const std::string line = countOutput.substr(start, end - start);
        names += line.substr(0, line.rfind(':')) + " ";
        start = end + 1;
    }
    return names;
}

struct WalkCase {
    std::vector<std::string> args;
    std::string names;  // checked files in output order
    // Left empty, standard error must be empty too. Otherwise the test adds the line about the
    // run's folder being outside git, so that line does not belong in a case.
    std::string err = {};
    bool passesLinkTxt = false;  // the walk meets the symbolic link link.txt, and skips it
};

void PrintTo(const WalkCase& c, std::ostream* out) {
    printArgs(c.args, out);
}

class Walks : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walks, FilesInByteOrder) {
    const WalkCase& c = GetParam();
    // Under Wine the rest of the walk is still checked, in a tree without the link it cannot see.
    const bool withoutLinkTxt = c.passesLinkTxt && runsUnderEmulator();
    if (withoutLinkTxt) std::printf("under Wine, no link.txt in the tree: %s\n", notUnderWine::symbolicLinks);
    RunRequest request;
    request.program = crlscanPath();
    // The flag is captured by value, so the function does not depend on this scope when runProgram
    // calls it. The link is removed after the tree is built, which leaves makeTree the same on
    // both systems.
    request.prepare = [withoutLinkTxt](const std::string& folder) {
        makeTree(folder);
        if (withoutLinkTxt) fs::remove(folder + "/link.txt");
    };
    request.args = c.args;
    // Counting with the name shown gives one line for each file checked, those without faults
    // included, so the output is a record of the walk. clean.txt could not appear in a list of
    // faults.
    request.args.insert(request.args.begin(), "-cH");
    const RunResult run = runProgram(request);
    EXPECT_EQ(namesOf(run.out), c.names);
    // The cases with -v name a file skipped, and then the run's folder outside git.
    EXPECT_EQ(run.err, c.err.empty() ? c.err : c.err + noGitAttributesLine());
}

// The filters work on different things. --include and --exclude judge files only: sub does not
// match *.txt but is still entered. --exclude-dir stops at the folder, and sub* takes out both sub
// and sub-. Operands keep their order, so sub/ comes before a.txt, and its slash is not doubled in
// the names.
INSTANTIATE_TEST_SUITE_P(
    Crlscan, Walks,
    ::testing::Values(
        // Symbolic links met on the way are skipped; version-control folders are not entered;
        // binary files found are skipped; no FILE is '.', shown without "./".
        WalkCase{{"-r"},
                 "B.md a.txt b.txt build/out.txt clean.txt late-nul.txt sub/deep/y.c sub/z.txt sub-/x.txt ",
                 "",
                 true},
        WalkCase{
            {"-r", "."},
            "./B.md ./a.txt ./b.txt ./build/out.txt ./clean.txt ./late-nul.txt ./sub/deep/y.c ./sub/z.txt "
            "./sub-/x.txt ",
            "",
            true},
        WalkCase{{"-r", "sub/", "a.txt"}, "sub/deep/y.c sub/z.txt a.txt "},
        WalkCase{{"-r", "--include=*.txt"},
                 "a.txt b.txt build/out.txt clean.txt late-nul.txt sub/z.txt sub-/x.txt ",
                 "",
                 true},
        WalkCase{{"-r", "--include=*.txt", "--include=*.c", "--exclude=b*", "--exclude-dir=build"},
                 "a.txt clean.txt late-nul.txt sub/deep/y.c sub/z.txt sub-/x.txt ",
                 "",
                 true},
        WalkCase{
            {"-r", "--exclude-dir=sub*"}, "B.md a.txt b.txt build/out.txt clean.txt late-nul.txt ", "", true},
        WalkCase{{"-r", "--exclude-dir=deep", "sub"}, "sub/z.txt "},
        // Named, they are entered, followed and checked.
        WalkCase{{"-r", ".git", "sublink", "link.txt", "image.png"},
                 ".git/config sublink/deep/y.c sublink/z.txt link.txt image.png "},
        WalkCase{{"-r", "--binary-files=check", "--include=*.png"}, "image.png "},
        WalkCase{{"--binary-files=skip", "-v", "image.png", "a.txt"},
                 "a.txt ",
                 "crlscan: image.png: binary file skipped (NUL byte)\n"},
        WalkCase{
            {"-r", "-v", "--include=*.png"}, "", "crlscan: image.png: binary file skipped (NUL byte)\n"}));

TEST(Crlscan, BinaryFilesFoundAreSkippedWithoutChangingTheStatus) {
    RunRequest request;
    request.program = crlscanPath();
    request.prepare = [](const std::string& folder) {
        std::ofstream(folder + "/clean.txt") << "ok\r\n";
        std::ofstream(folder + "/damaged.txt", std::ios::binary) << std::string("text\r\n\0more\r\n", 13);
    };
    request.args = {"-r"};
    RunResult run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    // A text file damaged by a NUL near its start is found when every file is checked.
    request.args = {"-r", "--binary-files=check"};
    run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "damaged.txt:2:1: error: byte 0 (nul) not allowed\n");
    // A file named as an operand is checked even if it holds a NUL, with no --binary-files needed.
    // Only files found by a walk or read from a list are skipped by default.
    request.args = {"damaged.txt"};
    EXPECT_EQ(runProgram(request).exitStatus, 1);
}

TEST(Crlscan, FilesFromAList) {
    const std::map<std::string, std::string> files = {
        {"a.txt", "a\n"}, {"b c.txt", "ok\r\n"}, {"bin.dat", std::string("\0\n", 2)}, {"d/e.txt", "e\n"}};
    // The length is 6 + 8 + 8 + 8 + 5 = 35, so the last name has no NUL after it and must still be
    // read. bin.dat is skipped as a binary file and has no count line, while a.txt is listed twice
    // and counted twice.
    const std::string list = std::string("a.txt\0b c.txt\0bin.dat\0d/e.txt\0a.txt", 35);
    RunResult run = runCrlscan({"-c", "--files0-from=-"}, files, list);
    EXPECT_EQ(run.out, "a.txt:1\nb c.txt:0\nd/e.txt:1\na.txt:1\n");
    EXPECT_EQ(run.exitStatus, 1);
    // The lambda is called at once and returns a copy of files with the list added, as files is
    // const. Its 16 bytes are a.txt, an empty name, nosuch and d, each ended by a NUL. The empty
    // name is trouble, but a.txt is still counted.
    run = runCrlscan({"-c", "--files0-from=list"}, [&] {
        auto withList = files;
        withList["list"] = std::string("a.txt\0\0nosuch\0d\0", 16);
        return withList;
    }());
    EXPECT_EQ(run.out, "a.txt:1\n");
    // A listed name that is gone and a listed folder are passed over, as git lists a deleted
    // file it still tracks and a submodule.
    EXPECT_EQ(run.err, "crlscan: --files0-from: invalid zero-length file name\n");
    EXPECT_EQ(run.exitStatus, 2);
    // With -r a listed folder is walked instead of passed over.
    EXPECT_EQ(runCrlscan({"-c", "-r", "--files0-from=-"}, files, std::string("d\0", 2)).out, "d/e.txt:1\n");
    run = runCrlscan({"--files0-from=missing"});
    EXPECT_EQ(run.err, "crlscan: missing: No such file or directory\n");
    EXPECT_EQ(run.exitStatus, 2);
}

// Output order and bytes do not depend on the number of jobs, even when one file's output is
// far larger than a buffer.
TEST(Crlscan, OutputIndependentOfJobs) {
    const RunFolder folder;
    // A fixed seed gives the same files on each run. The C++ standard fixes the numbers mt19937
    // makes but not those of the distributions, so the remainder is used directly.
    std::mt19937 random(18);
    for (int n = 0; n < 150; ++n) {
        std::string bytes;
        // File 40 alone is large, in the midst of files below 3000 bytes, so with several jobs
        // later files can be done well before it and their output has to wait for its turn.
        const int size = n == 40 ? 300000 : static_cast<int>(random() % 3000);
        for (int i = 0; i < size; ++i) {
            // About one byte in 40 is an LF, one a CR and one a tab. The other 37 values become
            // letters, so faults are spread through the files.
            const auto pick = random() % 40;
            bytes += pick == 0   ? '\n'
                     : pick == 1 ? '\r'
                     : pick == 2 ? '\t'
                                 : static_cast<char>('a' + pick % 26);
        }
        fs::create_directories(folder / "t/" + std::to_string(n % 7));
        std::ofstream(folder / "t/" + std::to_string(n % 7) + "/f" + std::to_string(n), std::ios::binary)
            << bytes;
    }
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder.path;
    // The missing name in the middle makes trouble that must be reported alike for each number of
    // jobs, and t/0 is walked a second time. The job count must stay the first argument, because
    // the code below replaces args[0].
    request.args = {"-j1", "-r", "t", "missing", "t/0"};
    const RunResult one = runProgram(request);
    EXPECT_EQ(one.exitStatus, 2);
    // Guards the test itself: with little output the comparison would prove nothing about buffers.
    EXPECT_GT(one.out.size(), 500000u);
    for (const char* jobs : {"-j2", "-j8", "-j64"}) {
        request.args[0] = jobs;
        const RunResult many = runProgram(request);
        // Compared as a truth value, so a difference prints the job count and not hundreds of
        // kilobytes of text.
        EXPECT_TRUE(many.out == one.out) << jobs;
        EXPECT_EQ(many.err, one.err) << jobs;
        EXPECT_EQ(many.exitStatus, 2);
    }
    request.args = {"-j5", "--format=json", "-r", "t"};
    const RunResult json = runProgram(request);
    request.args[0] = "-j1";
    EXPECT_TRUE(runProgram(request).out == json.out);
}

// A file far larger than a block, with faults on both sides of block edges: lines and columns
// stay right.
TEST(Crlscan, LinesAcrossBlocks) {
    std::string bytes;
    std::string expected;
    std::int64_t line = 1;
    while (bytes.size() < 3 * 1024 * 1024) {
        // Each length depends on the bytes so far, so the lines differ: 0, 2, 6, 14, then 30. The
        // remainder keeps them below 9973, and the faults fall at many different offsets in the
        // file.
        const std::size_t length = bytes.size() % 9973;
        bytes += std::string(length, 'x');
        if (line % 5 == 0) {
            bytes += '\r';
            expected += "big.txt:" + std::to_string(line) + ":" + std::to_string(length + 2) +
                        ": error: CR not followed by LF\n";
            bytes += '\t';
            expected += "big.txt:" + std::to_string(line) + ":" + std::to_string(length + 2) +
                        ": error: byte 9 (tab) not allowed\n";
        }
        bytes += "\r\n";
        ++line;
    }
    // The CR is the fourth byte of the last line and is reported at column 5, though the file ends
    // there.
    bytes += "end\r";
    expected += "big.txt:" + std::to_string(line) + ":5: error: CR not followed by LF\n";
    const RunResult run = runCrlscan({"big.txt"}, {{"big.txt", bytes}});
    EXPECT_TRUE(run.out == expected);
    EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace

namespace {

// Usage errors in GNU getopt's words, made by crlscan itself, so that every system says the same.
TEST(Crlscan, UsageErrorMessages) {
    // Each case is run with just these arguments, so --jobs and -j truly have nothing after them.
    // In the last case the file a does not exist, and the only complaint is still the usage error.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--jobs"}, "option '--jobs' requires an argument"},
        {{"-j"}, "option requires an argument -- 'j'"},
        {{"--eol=cr"}, "invalid argument 'cr' for '--eol' (crlf, lf, any or consistent)"},
        {{"-a", "13"}, "--accept: byte 13 is a line end: choose line ends with --eol"},
        {{"-F", "\x01"}, "--flag: byte 1 is not printable and always a fault unless accepted"},
        {{"--files0-from=-", "a"}, "file operands cannot be combined with --files0-from"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult run = runCrlscan(args);
        EXPECT_EQ(run.err, "crlscan: " + message + "\nTry 'crlscan --help' for more information.\n");
        EXPECT_EQ(run.exitStatus, 2);
    }
}

// The other side of a missing argument: a long option that takes none must refuse "=3" and not
// ignore it.
TEST(Crlscan, ALongOptionGivenAnArgumentItDoesNotTake) {
    const RunResult run = runCrlscan({"--count=3"});
    EXPECT_EQ(
        run.err,
        "crlscan: option '--count' doesn't allow an argument\nTry 'crlscan --help' for more information.\n");
    EXPECT_EQ(run.exitStatus, 2);
}

}  // namespace
