// SPDX-License-Identifier: BSD-2-Clause
// File units, driven through the whole program: names, devices, the connection check, the cut
// at the first write, block transfers and refused writes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <sstream>

#include "io/fileunit.h"
#include "tests/harness/harness.h"

using namespace crlfix;

namespace fs = std::filesystem;

namespace {

// Written by the unit itself when the driver hands it a blank name and the command line has no
// word to take instead. It ends in "UNIT 10? " without a line end, and the terminal tests wait for
// that text before they type.
const std::string blankNamePrompt = "File name missing or blank - please enter file name\r\nUNIT 10? ";

// The whole console output for an input that opens and holds nothing to report.
std::string checkedWithoutReports(const std::string& name) {
    return announcement(name) + crlf + crlf + normalEnd;
}

// Calls the splitter directly, without a run of the program.
TEST(FileNames, CommandLineWordsFollowTheQuoteRules) {
    struct Case {
        const char* tail;
        std::vector<std::string> words;
    };
    // The tails begin with the blank that follows the program's name. A quote may also open inside
    // a word: in un"closed quote it drops out, the blank after "closed" no longer separates, and
    // the end of the tail closes the group, which leaves the one word "unclosed quote".
    const Case cases[] = {
        {" a.txt  /f", {"a.txt", "/f"}},
        {" a\tb", {"a", "b"}},                         // tabs separate words too
        {" \"my file.txt\" x", {"my file.txt", "x"}},  // quotes group and are dropped
        {" say\\\"hi\\\"", {"say\"hi\""}},             // backslash-quote is a quote
        {" \"\" next", {"", "next"}},                  // a pair of quotes is an empty word
        {" un\"closed quote", {"unclosed quote"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCommandWords(c.tail), c.words) << c.tail;
}

TEST(FileNames, ABlankNameTakesTheFirstCommandLineWord) {
    // The tail holds an option only, so the driver asks; the empty reply makes the word "-x" the name.
    const RunResult r = runProgram({.args = {"-x"}, .input = "\n", .files = {{"-x", "ok"}}});
    // The announcement shows the empty reply, not the word that gets opened, so the normal end is
    // what proves that the file "-x" was found and read.
    EXPECT_EQ(r.out, promptFirstLine + crlf + crlf + promptLastLine + crlf + announcement("") + crlf + crlf +
                         normalEnd);
    EXPECT_EQ(r.exitStatus, 0);

    // Here the word taken as the name is "/f+", which matches no file, so the run stops at the
    // input's open.
    const RunResult missing = runProgram({.args = {"/f+"}, .input = "\n"});
    EXPECT_EQ(missing.out, promptFirstLine + crlf + crlf + promptLastLine + crlf + announcement("") + crlf +
                               crlf + cannotOpen);
    EXPECT_FALSE(missing.files.count("FIXED.TXT"));
}

// With no command-line word to fall back on, the unit has to ask. The first empty line answers the
// driver's prompt, the second the unit's first prompt, and the third reply gives the name, whose
// leading blanks are dropped for the open. The typed lines stand in the expected output because
// the terminal echoes them.
TEST(FileNames, BlankNamePromptRepeatsUntilAReplyHoldsAName) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    const RunResult r = runProgram(
        {.files = {{"a.txt", "ok"}},
         .terminal = true,
         .typed = {{promptLastLine + crlf, "\n"}, {"UNIT 10? ", "\n"}, {"UNIT 10? ", "  a.txt\n"}}});
    EXPECT_EQ(r.out, promptFirstLine + crlf + crlf + promptLastLine + crlf + "\n" + announcement("") + crlf +
                         crlf + blankNamePrompt + "\n" + blankNamePrompt + "  a.txt\n" + crlf + normalEnd +
                         crlf);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(FileNames, BlankNamePromptAtTheEndOfInputFails) {
    const std::string report = failureReport("6501", "READ", "CON", "end of file encountered");
    // The one empty line is used up by the driver's prompt, so the unit's own prompt meets the end
    // of the input at once.
    const RunResult piped = runProgram({.input = "\n"});
    EXPECT_EQ(piped.out, promptFirstLine + crlf + crlf + promptLastLine + crlf + announcement("") + crlf +
                             crlf + blankNamePrompt);
    EXPECT_EQ(piped.err, report);
    EXPECT_EQ(piped.exitStatus, 1);
}

TEST(FileNames, BlankNamePromptAtTheEndOfATerminalsInputFails) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    // Byte 4 is Ctrl-D, which at the start of a line makes a terminal's read return no bytes, the
    // same end of input that a pipe gives when its writer is gone.
    const RunResult typed =
        runProgram({.terminal = true, .typed = {{promptLastLine + crlf, "\n"}, {"UNIT 10? ", "\x04"}}});
    EXPECT_EQ(typed.err, failureReport("6501", "READ", "CON", "end of file encountered"));
    EXPECT_EQ(typed.exitStatus, 1);
}

TEST(FileNames, ConsoleNamesReadStandardOutputAndNulReadsEmpty) {
    struct Case {
        // The report uses the unit's name, which is the typed name without its extension and in
        // its own letter case: CON.TXT becomes CON, and con stays con.
        const char* name;
        const char* unitName;
    };
    // Standard output is a pipe's writing end here, so reading it is refused; the file "con"
    // that exists in the folder is never opened.
    for (const Case c :
         {Case{"con", "con"}, Case{"CON.TXT", "CON"}, Case{"user", "user"}, Case{"err", "err"}}) {
        const RunResult r = runProgram({.args = {c.name}, .files = {{"con", "not me"}}});
        EXPECT_EQ(r.err,
                  failureReport("6500", "READ", c.unitName, "file not open for reading or file locked"))
            << c.name;
    }
    for (const char* name : {"NUL", "nul.txt"}) {
        const RunResult r = runProgram({.args = {name, "/f"}});
        EXPECT_EQ(r.out, checkedWithoutReports(name)) << name;
        // Nothing is written for an empty input, but the open alone has already created FIXED.TXT,
        // so it must exist and be empty.
        EXPECT_EQ(r.files.at("FIXED.TXT"), "") << name;
    }
}

// The typed text is split after \x01 because a hex escape takes in each hex digit that follows:
// "\x01b" would be the single byte 0x1b. The four bytes are then a, 1, b and LF, and the LF is
// reported at position 4 since no CR comes before it. The Ctrl-D after the line end closes the
// input.
TEST(FileNames, ConReadsWhatReachesStandardOutputsDescriptor) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    // On a terminal, descriptor 1 can be read: the typed line is the input.
    const RunResult r = runProgram({.args = {"con"},
                                    .terminal = true,
                                    .typed = {{announcement("con") + crlf,
                                               "a\x01"
                                               "b\n\x04"}}});
    // The terminal's echo is mixed into this output, so the test searches for the reports and does
    // not compare the whole text.
    EXPECT_NE(r.out.find("Char(  1) at position         2" + crlf + "Char( 10) at position         4"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(crlf + backspaces + crlf), std::string::npos);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(FileNames, ErrReadsStandardErrorsDescriptor) {
    SKIP_UNDER_WINE(notUnderWine::errorHandle);
    // As `crlfix err 2<in.txt` would: the device reads descriptor 2, whatever the caller put
    // there; the file named err is never opened.
    for (const char* name : {"err", "ERR.txt"}) {
        const RunResult r = runProgram({.args = {name, "/f"},
                                        .files = {{"in.txt", "x\ty\r\n"}, {"err", "not me"}},
                                        .readDescriptors = {{2, "in.txt"}}});
        EXPECT_EQ(r.out,
                  announcement(name) + crlf + crlf + "Char(  9) at position         2" + crlf + normalEnd)
            << name;
        // The tab at position 2 is reported and left out of the copy; the CR LF pair passes
        // unchanged.
        EXPECT_EQ(r.files.at("FIXED.TXT"), "xy\r\n") << name;
        EXPECT_EQ(r.exitStatus, 0) << name;
    }
}

TEST(FileNames, AuxOpensTheFileOfThatNameWithoutItsExtension) {
    SKIP_UNDER_WINE(notUnderWine::auxDevice);
    for (const char* name : {"aux", "aux.c", "aux.txt"}) {
        // The two files hold different control bytes, so the report of character 1 shows that aux
        // was read even when aux.c was asked for and exists.
        const RunResult r = runProgram({.args = {name}, .files = {{"aux", "x\x01"}, {"aux.c", "\x02"}}});
        EXPECT_EQ(r.out,
                  announcement(name) + crlf + crlf + "Char(  1) at position         2" + crlf + normalEnd)
            << name;
        EXPECT_EQ(r.exitStatus, 0) << name;
    }
}

// If the input and the copy were one file, the first write would empty the input while it was
// still being read. The names here reach FIXED.TXT by plain path, a detour through a folder, a
// hard link and symbolic links, so comparing spellings could not catch them.
TEST(FileNames, TheInputIsNeverAlsoTheRepairedCopy) {
    const std::string original = "line\rone\x01\r\n";
    const auto aliases = [](const std::string& dir) {
        // The folder has to exist for sub/../FIXED.TXT to resolve.
        fs::create_directory(dir + "/sub");
        fs::create_hard_link(dir + "/FIXED.TXT", dir + "/hard.txt");
        fs::create_symlink("FIXED.TXT", dir + "/sym.txt");
        fs::create_directory_symlink(".", dir + "/here");
    };
    for (const std::string name :
         {"FIXED.TXT", "./FIXED.TXT", "sub/../FIXED.TXT", "hard.txt", "sym.txt", "here/FIXED.TXT"}) {
        // The empty content shows that the refusal does not depend on there being anything to read
        // or write.
        for (const std::string& content : {original, std::string()}) {
            const RunResult r =
                runProgram({.args = {name, "/f"}, .files = {{"FIXED.TXT", content}}, .prepare = aliases});
            EXPECT_EQ(r.out, announcement(name) + crlf + crlf + cannotOpen) << name;
            EXPECT_EQ(r.files.at("FIXED.TXT"), content) << name;
            EXPECT_EQ(r.exitStatus, 0);
        }
    }
    // Letter case: an input named fixed.txt is refused before FIXED.TXT is created beside it.
    const RunResult r = runProgram({.args = {"fixed.txt", "/f"}, .files = {{"fixed.txt", original}}});
    EXPECT_EQ(r.out, announcement("fixed.txt") + crlf + crlf + cannotOpen);
    // One file in the folder means that FIXED.TXT was not created before the refusal.
    EXPECT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files.at("fixed.txt"), original);
}

TEST(FileWrites, AnExistingCopyIsEmptiedOnlyByTheFirstWrite) {
    // The old copy is much longer than the ten new bytes, so any part of it that outlived the
    // first write would show.
    const std::string old(300, 'o');
    const RunResult written =
        runProgram({.args = {"in.txt", "/f"}, .files = {{"in.txt", "0123456789"}, {"FIXED.TXT", old}}});
    EXPECT_EQ(written.files.at("FIXED.TXT"), "0123456789");

    // An empty input causes no write, so the copy is opened but keeps its 300 old bytes.
    const RunResult empty =
        runProgram({.args = {"in.txt", "/f"}, .files = {{"in.txt", ""}, {"FIXED.TXT", old}}});
    EXPECT_EQ(empty.files.at("FIXED.TXT"), old);

    // Both bytes are control characters that are reported and dropped. Nothing is left to write,
    // and the old copy stays just as with an empty input.
    const RunResult allReported =
        runProgram({.args = {"in.txt", "/f"}, .files = {{"in.txt", "\x01\x02"}, {"FIXED.TXT", old}}});
    EXPECT_EQ(allReported.files.at("FIXED.TXT"), old);
}

// System calls on the program's own files, from an strace log: "read 1024" and the like.
std::vector<std::string> callsOn(const std::string& trace, const std::string& path) {
    // Keyed by the descriptor's number as the log prints it. The system hands numbers out again
    // after a close, so the entries follow opens, duplicates and closes in log order.
    std::map<std::string, bool> ours;  // descriptor -> opened on `path`
    std::vector<std::string> calls;
    std::istringstream lines(trace);
    std::string line;
    // Takes what follows the last "= ", which is the return value, with the error's name and text
    // behind it when the call failed.
    const auto result = [](const std::string& l) { return l.substr(l.rfind("= ") + 2); };
    // Stops at a comma or a closing bracket, so that it serves both read(5, ...) and close(5).
    const auto firstArgument = [](const std::string& l) {
        const std::size_t open = l.find('(');
        return l.substr(open + 1, l.find_first_of(",)", open) - open - 1);
    };
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("openat(AT_FDCWD, \"", 0) == 0) {
            const std::size_t start = line.find('"') + 1;
            const std::string opened = line.substr(start, line.find('"', start) - start);
            const std::string fd = result(line);
            // A failed open returns -1 and gives no descriptor to record. An open of another file
            // stores false, which clears a mark left on a reused number.
            if (fd[0] != '-') ours[fd.substr(0, fd.find(' '))] = opened == path;
        } else if (line.rfind("read(", 0) == 0 || line.rfind("write(", 0) == 0) {
            // A descriptor whose open is not in the log, such as standard output, gets a new false
            // entry here and is passed over.
            if (ours[firstArgument(line)]) {
                // This is the count the system returned, not the size asked for: a read that asks
                // for 1024 bytes and gets 6 is listed as "read 6".
                const std::string count = result(line);
                calls.push_back(line.substr(0, line.find('(')) + " " + count.substr(0, count.find(' ')));
            }
        } else if ((line.rfind("fcntl(", 0) == 0 && line.find("F_DUPFD") != std::string::npos) ||
                   line.rfind("dup3(", 0) == 0) {
            const std::string fd = result(line);  // the program moves its files above 4
            // The duplicate takes over the mark of its source; without this the reads and writes
            // on the moved descriptor would be missed.
            if (fd[0] != '-') ours[fd.substr(0, fd.find(' '))] = ours[firstArgument(line)];
        } else if (line.rfind("close(", 0) == 0) {
            ours[firstArgument(line)] = false;
        }
    }
    return calls;
}

// With -s 0 the log leaves out the data of reads and writes, so bytes of the tested files cannot
// upset the parsing, while file names are still printed in full. Signal lines are turned off as
// well. The log lands in the run's folder and comes back among the result's files.
const std::vector<std::string> strace = {"/usr/bin/strace",
                                         "-qq",
                                         "-e",
                                         "trace=openat,fcntl,dup3,read,write,close",
                                         "-e",
                                         "signal=none",
                                         "-s",
                                         "0",
                                         "-o",
                                         "trace.log"};

// An input of exactly two blocks needs a third read, since a full block does not tell that the end
// has come. The copy gets two writes and no empty one at the close.
TEST(FileBlocks, ReadsAndWritesMoveWholeBlocks) {
    SKIP_UNDER_WINE(notUnderWine::strace);
    const RunResult r = runProgram({.args = {"in.txt", "/f"},
                                    .files = {{"in.txt", std::string(1024, 'a') + std::string(1024, 'b')}},
                                    .wrapper = strace});
    // Stops the test here with the run's error output if strace left no log; the lookup below
    // would otherwise throw.
    ASSERT_TRUE(r.files.count("trace.log")) << r.err;
    const std::string& trace = r.files.at("trace.log");
    EXPECT_EQ(callsOn(trace, "in.txt"), (std::vector<std::string>{"read 1024", "read 1024", "read 0"}));
    EXPECT_EQ(callsOn(trace, "FIXED.TXT"), (std::vector<std::string>{"write 1024", "write 1024"}));
    EXPECT_EQ(r.files.at("FIXED.TXT").size(), 2048u);

    const RunResult exact =
        runProgram({.args = {"in.txt"}, .files = {{"in.txt", std::string(1024, 'a')}}, .wrapper = strace});
    EXPECT_EQ(callsOn(exact.files.at("trace.log"), "in.txt"),
              (std::vector<std::string>{"read 1024", "read 0"}));

    const RunResult remainder = runProgram(
        {.args = {"in.txt", "/f"}, .files = {{"in.txt", std::string(1030, 'a')}}, .wrapper = strace});
    // 1030 bytes are one block of 1024 and a remainder of 6, which goes out in a write of its own.
    EXPECT_EQ(callsOn(remainder.files.at("trace.log"), "FIXED.TXT"),
              (std::vector<std::string>{"write 1024", "write 6"}));
}

TEST(FileBlocks, ACopyHeldByAnotherRunIsOpenedOnceAndLetGo) {
    SKIP_UNDER_WINE(notUnderWine::strace);
    int holder = -1;
    const RunResult r =
        runProgram({.args = {"in.txt", "/f"},
                    .files = {{"in.txt", "new"}, {"FIXED.TXT", "old"}},
                    .prepare =
                        [&holder](const std::string& dir) {
                            // The test process holds the lock through its own open of the file.
                            // O_CLOEXEC keeps that descriptor out of the child, and it is closed
                            // only after the run has ended, so the lock stands for the whole run.
                            holder = open((dir + "/FIXED.TXT").c_str(), O_RDONLY | O_CLOEXEC);
                            flock(holder, LOCK_EX);
                        },
                    .wrapper = {"/usr/bin/strace", "-qq", "-e", "trace=openat,flock", "-o", "trace.log"}});
    close(holder);
    EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf + cannotOpen);
    // No other access is tried once the lock is known to be held.
    std::istringstream trace(r.files.at("trace.log"));
    std::vector<std::string> calls;
    for (std::string line; std::getline(trace, line);) {
        // Takes every flock call, whatever its file, because the log shows only a descriptor
        // there. The single flock expected below therefore also means that the input is not locked
        // this way.
        if (line.find("FIXED.TXT") != std::string::npos || line.rfind("flock(", 0) == 0) {
            // Marks the opens for reading and writing, so that a second try with another access
            // would show up as a further entry.
            calls.push_back(line.substr(0, line.find('(')) +
                            (line.find("O_RDWR") != std::string::npos ? " O_RDWR" : ""));
        }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"openat O_RDWR", "flock"})) << r.files.at("trace.log");
}

// The system takes a write up to the limit and refuses what goes beyond. With limit 1500 the first
// block fits and 476 bytes of the second are kept; with 2048 and 3072 bytes of input the third
// block is refused whole; with 2100 the last 52 bytes are still in the buffer and fail at the
// close, which changes the report's label.
TEST(FileWrites, AFileSizeLimitKeepsWhatTheDiskTookAndReportsOnce) {
    SKIP_UNDER_WINE(notUnderWine::fileSizeLimit);
    struct Case {
        const char* what;
        long limit;
        std::size_t inputSize;
        const char* label;
        std::string closingLineEnd;  // written by the console's close only after a write
    };
    const Case cases[] = {
        {"in the middle of a block", 1500, 3000, "WRITE", crlf},
        {"at a block's end", 2048, 3072, "WRITE", crlf},
        {"in the remainder written at the close", 2048, 2100, "CLOSE", ""},
    };
    for (const Case& c : cases) {
        std::string input;
        // The letters repeat every 26 bytes, which does not divide 1024, so a block written twice
        // or in the wrong place would not match the expected prefix.
        for (std::size_t i = 0; i < c.inputSize; ++i) input += static_cast<char>('a' + i % 26);
        const RunResult r =
            runProgram({.args = {"in.txt", "/f"}, .files = {{"in.txt", input}}, .fileSizeLimit = c.limit});
        EXPECT_EQ(r.err, failureReport("6422", c.label, "FIXED.TXT", "no space left on device")) << c.what;
        EXPECT_EQ(r.out, announcement("in.txt") + crlf + c.closingLineEnd) << c.what;
        // Whatever the system accepted stays in the copy: no byte is lost before the limit, and
        // the copy is not removed after the failure.
        EXPECT_EQ(r.files.at("FIXED.TXT"), input.substr(0, static_cast<std::size_t>(c.limit))) << c.what;
        EXPECT_EQ(r.exitStatus, 1) << c.what;
    }
}

const auto subfolder = [](const std::string& dir) { fs::create_directory(dir + "/sub"); };

TEST(FileNames, ADirectoryCannotBeTheInput) {
    const RunResult r = runProgram({.args = {"sub"}, .prepare = subfolder});
    // A directory is turned away at the open, with the stop message and status 0, and not later as
    // a failed read with a report.
    EXPECT_EQ(r.out, announcement("sub") + crlf + crlf + cannotOpen);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(FileNames, ADirectoryIsNeverReadOrWritten) {
    SKIP_UNDER_WINE(notUnderWine::strace);
    const RunResult r = runProgram({.args = {"sub"}, .prepare = subfolder, .wrapper = strace});
    // The open itself may appear in the log; the list holds reads and writes alone, and it must be
    // empty.
    EXPECT_TRUE(callsOn(r.files.at("trace.log"), "sub").empty());
}

}  // namespace
