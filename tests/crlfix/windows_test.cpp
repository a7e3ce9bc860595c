// SPDX-License-Identifier: BSD-2-Clause
// crlfix.exe under Wine: what only Windows has (its devices, its names, its share-mode lock, its
// console, the ZIP's texts), and the same bytes as the Linux build wherever the two systems
// agree. Built only into the test build that runs the Windows programs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string oneReport = "Char(  1) at position         2";

std::string checked(const std::string& name, const std::string& reports) {
    return announcement(name) + crlf + crlf + reports + normalEnd;
}

TEST(WindowsOnly, NulAndAuxAreTheSystemsDevices) {
    const std::map<std::string, std::string> files = {{"nul.txt", "x\x01"}, {"aux", "x\x01"}};
    const RunResult nul = runProgram({.args = {"nul.txt", "/f"}, .files = files});
    EXPECT_EQ(nul.out, checked("nul.txt", ""));
    EXPECT_EQ(nul.files.at("FIXED.TXT"), "");

    // Windows's AUX is COM1, which the test prefix maps to no serial line: the device opens and
    // refuses to be read. The file named aux is never touched.
    for (const char* name : {"aux", "AUX.txt"}) {
        // Bounded: were COM1 a serial line after all, the read would wait on it.
        const RunResult aux = runProgram({.args = {name}, .files = files, .timeoutSeconds = 20});
        EXPECT_EQ(aux.out, announcement(name) + crlf) << name;
        EXPECT_EQ(aux.err, failureReport("6500", "READ", std::string(name).substr(0, 3),
                                         "file not open for reading or file locked"))
            << name;
        EXPECT_EQ(aux.files.at("aux"), "x\x01") << name;
    }
}

TEST(WindowsOnly, NamesWindowsWouldTakeForDevicesArePlainFiles) {
    for (const char* name : {"com2.txt", "lpt3", "COM9", "lpt2.log", "CONIN$", "conout$", "clock$"}) {
        const RunResult r = runProgram({.args = {name, "/f"}, .files = {{name, "a\x01"}}});
        EXPECT_EQ(r.out, checked(name, oneReport + crlf)) << name;
        EXPECT_EQ(r.files.at("FIXED.TXT"), "a") << name;
    }
}

TEST(WindowsOnly, ATrailingDotIsPartOfTheName) {
    const RunResult both =
        runProgram({.args = {"real.txt."}, .files = {{"real.txt", "a\x01"}, {"real.txt.", "clean"}}});
    EXPECT_EQ(both.out, checked("real.txt.", ""));

    const RunResult withoutDot = runProgram({.args = {"real.txt."}, .files = {{"real.txt", "a\x01"}}});
    EXPECT_EQ(withoutDot.out, announcement("real.txt.") + crlf + crlf + cannotOpen);
}

TEST(WindowsOnly, NonAsciiNamesFromTheCommandLineAndFromStandardInput) {
    const std::map<std::string, std::string> files = {{"caf\xc3\xa9.txt", "a\x01"},
                                                      {"\xe6\x97\xa5.txt", "a\x01"}};
    for (const char* name : {"caf\xc3\xa9.txt", "\xe6\x97\xa5.txt"}) {
        const RunResult r = runProgram({.args = {name}, .files = files});
        EXPECT_EQ(r.out, checked(name, oneReport + crlf)) << name;
    }
    // Typed into a file or a pipe: UTF-8, or else the ANSI code page (1252 in the test prefix).
    for (const char* typed : {"caf\xc3\xa9.txt", "caf\xe9.txt"}) {
        const RunResult r = runProgram({.input = std::string(typed) + "\r\n", .files = files});
        EXPECT_EQ(r.out, prompt + crlf + checked(typed, oneReport + crlf)) << typed;
    }
}

// A name cut at its 50 bytes inside a character opens the UTF-8 before that character; the
// announcement keeps the bytes as cut. Only a name that fills its field is taken for cut: any
// other that is no UTF-8 is still read in the ANSI code page (1252 in the test prefix).
TEST(WindowsOnly, ANameCutInsideACharacterOpensTheWholeCharactersBeforeIt) {
    const std::string n49(49, 'n');
    const std::string n48(48, 'n');
    const std::string kanji = "\xe6\xbc\xa2";
    std::string kanji16;
    for (int i = 0; i < 16; ++i) kanji16 += kanji;
    // Read in the ANSI code page, the cut byte C3 would be the A with tilde.
    const std::string tilde = "\xc3\x83";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string typed;  // at the prompt, through a pipe
        std::map<std::string, std::string> files;
        std::string announced;
        std::string reports;  // empty: the input is not opened
    };
    const std::vector<Case> cases = {
        {"two bytes cut to one on the command line",
         {n49 + "\xc3\xa9.txt", "/f"},
         "",
         {{n49 + "\xc3\xa9.txt", "X"}, {n49 + tilde, "Z"}},
         n49 + "\xc3",
         ""},
        {"the same with the whole part there",
         {n49 + "\xc3\xa9.txt"},
         "",
         {{n49, "a\x01"}, {n49 + tilde, "Z"}},
         n49 + "\xc3",
         oneReport + crlf},
        {"typed",
         {},
         n49 + "\xc3\xa9.txt\r\n",
         {{n49, "a\x01"}, {n49 + tilde, "Z"}},
         n49 + "\xc3",
         oneReport + crlf},
        {"three bytes cut to two",
         {},
         kanji16 + kanji + "\r\n",
         {{kanji16, "a\x01"}},
         kanji16 + "\xe6\xbc",
         oneReport + crlf},
        {"a short Latin-1 name ending in its only accent",
         {},
         "caf\xe9\r\n",
         {{"caf\xc3\xa9", "a\x01"}},
         "caf\xe9",
         oneReport + crlf},
        {"a Latin-1 name of 50 bytes, accents at both ends",
         {},
         "\xe9" + n48 + "\xe9\r\n",
         {{"\xc3\xa9" + n48 + "\xc3\xa9", "a\x01"}},
         "\xe9" + n48 + "\xe9",
         oneReport + crlf},
    };
    for (const Case& c : cases) {
        const RunResult r = runProgram({.args = c.args, .input = c.typed, .files = c.files});
        const std::string shown = announcement(c.announced) + crlf + crlf +
                                  (c.reports.empty() ? cannotOpen : c.reports + normalEnd);
        EXPECT_EQ(r.out, (c.args.empty() ? prompt + crlf : "") + shown) << c.what;
        EXPECT_EQ(r.files.count("FIXED.TXT"), 0U) << c.what;
    }
}

TEST(WindowsOnly, BackslashesDrivesAndDotsLeadThroughFolders) {
    const auto inSub = [](const std::string& dir) {
        fs::create_directory(dir + "/sub");
        std::ofstream(dir + "/sub/in.txt", std::ios::binary) << "a\x01";
    };
    for (const char* name : {"sub\\in.txt", ".\\sub\\.\\in.txt", "sub\\..\\sub\\in.txt", "sub/in.txt"}) {
        const RunResult r = runProgram({.args = {name}, .prepare = inSub});
        EXPECT_EQ(r.out, checked(name, oneReport + crlf)) << name;
    }
    // Wine's drive Z: is the root of this machine's file system.
    const RunFolder folder;
    inSub(folder.path);
    std::string absolute = "Z:" + folder / "sub/in.txt";
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    const RunResult r = runProgram({.args = {absolute}, .folder = folder.path});
    EXPECT_EQ(r.out, checked(absolute, oneReport + crlf));

    // The repaired copy through a Windows form of its name is still the copy.
    const RunResult copy =
        runProgram({.args = {"sub\\..\\fixed.txt", "/f"}, .files = {{"FIXED.TXT", "old"}}, .prepare = inSub});
    EXPECT_EQ(copy.out, announcement("sub\\..\\fixed.txt") + crlf + crlf + cannotOpen);
    EXPECT_EQ(copy.files.at("FIXED.TXT"), "old");
}

TEST(WindowsOnly, TheReadOnlyAttributeKeepsTheCopyAndLetsTheInputBeRead) {
    const std::map<std::string, std::string> files = {{"in.txt", "new"}, {"FIXED.TXT", "old"}};
    // Root could write both files; the attribute alone keeps the copy.
    const RunResult copy = runProgram(
        {.args = {"in.txt", "/f"}, .files = files, .prepare = withMode({"in.txt", "FIXED.TXT"}, 0444)});
    EXPECT_EQ(copy.out, announcement("in.txt") + crlf + crlf);
    EXPECT_EQ(copy.err,
              failureReport("6421", "WRITE", "FIXED.TXT", "file read-only or locked against writing"));
    EXPECT_EQ(copy.files.at("FIXED.TXT"), "old");

    const RunResult input =
        runProgram({.args = {"in.txt", "/f"}, .files = files, .prepare = withMode({"in.txt"}, 0444)});
    EXPECT_EQ(input.out, checked("in.txt", ""));
    EXPECT_EQ(input.files.at("FIXED.TXT"), "new");
}

// Holds a run in the middle of its copy: its input is a FIFO that gets one block, then waits
// until release() before the rest and its end.
struct HeldRun {
    std::mutex guard;
    std::condition_variable released;
    bool free = false;
    std::thread feeder;
    std::thread run;
    RunResult result;

    void start(const std::string& folder, const std::string& first, const std::string& rest) {
        const std::string fifo = folder + "/in.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        feeder = std::thread([this, fifo, first, rest] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (write(fd, first.data(), first.size()) < 0) return;
            std::unique_lock lock(guard);
            released.wait(lock, [this] { return free; });
            (void)write(fd, rest.data(), rest.size());
            close(fd);
        });
        run = std::thread([this, folder] {
            result = runProgram({.args = {"in.fifo", "/f"}, .folder = folder});
        });
    }
    void release() {
        {
            const std::lock_guard lock(guard);
            free = true;
        }
        released.notify_all();
        feeder.join();
        run.join();
    }
};

TEST(WindowsOnly, ACopyHeldByAnotherRunIsNotOpened) {
    const RunFolder scoped;
    const std::string& folder = scoped.path;
    const std::string first(1500, 'a');
    const std::string rest(500, 'b');
    std::ofstream(folder + "/other.txt", std::ios::binary) << "other\x01";
    HeldRun held;
    held.start(folder, first, rest);
    // The held run has written its first block: FIXED.TXT is open in it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto copyStarted = [&folder] {
        std::error_code error;
        const auto size = fs::file_size(folder + "/FIXED.TXT", error);
        return !error && size >= 1024;
    };
    while (!copyStarted() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(copyStarted());
    const RunResult other = runProgram({.args = {"other.txt", "/f"}, .folder = folder});
    // Only writers are kept out: the copy being written can itself be checked meanwhile.
    const RunResult reader = runProgram({.args = {"FIXED.TXT"}, .folder = folder});
    held.release();
    const std::string copy = readFile(folder + "/FIXED.TXT");

    EXPECT_EQ(other.out, announcement("other.txt") + crlf + crlf + cannotOpen);
    EXPECT_EQ(other.exitStatus, 0);
    EXPECT_EQ(reader.out, checked("FIXED.TXT", ""));
    EXPECT_EQ(held.result.out, checked("in.fifo", ""));
    EXPECT_EQ(copy, first + rest);
}

// What reached a terminal through Wine's console, without its cursor escapes.
std::string withoutEscapes(const std::string& shown) {
    return std::regex_replace(shown, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
}

TEST(WindowsOnly, ANameTypedAtTheConsoleIsReadAsText) {
    const std::string name = "caf\xc3\xa9.txt";
    const RunResult r = runProgram({.files = {{name, "a\x01"}},
                                    .terminal = true,
                                    .typed = {{"(Include .FOR)", name + "\r"}},
                                    .timeoutSeconds = 20});
    const std::string shown = withoutEscapes(r.out);
    EXPECT_NE(shown.find("Checking File: " + name), std::string::npos) << shown;
    EXPECT_NE(shown.find(oneReport), std::string::npos) << shown;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
}

// 17 kanji typed are 51 bytes, cut to 50 inside the last one: the file of the 16 whole ones is
// opened, and the console shows them with the two cut bytes in the ANSI code page. A reply at the
// prompt for a blank name is cut at 79 bytes the same way.
TEST(WindowsOnly, ANameTypedAtTheConsoleAndCutInsideACharacter) {
    const std::string kanji = "\xe6\xbc\xa2";
    std::string kanji16;
    for (int i = 0; i < 16; ++i) kanji16 += kanji;
    const RunResult r = runProgram({.files = {{kanji16, "a\x01"}},
                                    .terminal = true,
                                    .typed = {{"(Include .FOR)", kanji16 + kanji + "\r"}},
                                    .timeoutSeconds = 20});
    const std::string shown = withoutEscapes(r.out);
    // E6 BC in code page 1252, as UTF-8.
    EXPECT_NE(shown.find("Checking File: " + kanji16 + "\xc3\xa6\xc2\xbc"), std::string::npos) << shown;
    EXPECT_NE(shown.find(oneReport), std::string::npos) << shown;
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    std::string kanji26;
    for (int i = 0; i < 26; ++i) kanji26 += kanji;
    const RunResult reply =
        runProgram({.files = {{kanji26, "a\x01"}},
                    .terminal = true,
                    .typed = {{"(Include .FOR)", "\r"}, {"UNIT 10?", kanji26 + kanji + "\r"}},
                    .timeoutSeconds = 20});
    EXPECT_NE(withoutEscapes(reply.out).find(oneReport), std::string::npos) << withoutEscapes(reply.out);
    EXPECT_EQ(reply.exitStatus, 0) << reply.err;
}

TEST(WindowsOnly, ConReadsTheConsolesKeyboardWhenStandardOutputIsTheConsole) {
    // Wine's console passes neither Ctrl-Z nor Ctrl-C on: the run ends when the terminal hangs up.
    const RunResult r = runProgram({.args = {"con"},
                                    .stdoutReaderLeavesAfter = oneReport,
                                    .terminal = true,
                                    .typed = {{"Checking File: con", std::string("a\x01") + "b\r"}},
                                    .timeoutSeconds = 20});
    EXPECT_NE(withoutEscapes(r.out).find(oneReport), std::string::npos) << r.out;
    EXPECT_EQ(r.exitStatus, 128 + SIGHUP);
}

// The ZIP as a Windows user unpacks it: the program and its texts, which are Windows's (no
// Linux-only mechanism is described in them) and have CR LF line ends: crlfix.exe passes each.
TEST(WindowsOnly, TheZipsTextsAreWindowsTextsThatCrlfixPasses) {
    const RunFolder folder;
    const std::string unpack =
        "cd '" + folder.path + "' && '" CRLFIX_CMAKE "' -E tar xf '" CRLFIX_WINDOWS_ZIP "'";
    ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;
    const std::string top = folder / CRLFIX_WINDOWS_ZIP_FOLDER;
    const std::vector<std::string> names = namesIn(top);
    for (const char* wanted : {"LICENSE", "LICENSE-editorconfig-core.txt", "LICENSE-pcre2.txt", "README.txt",
                               "crlfix.exe", "crlfix.txt", "crlscan.exe", "crlscan.txt"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
    }
    for (const std::string& name : names) {
        if (name.ends_with(".exe")) continue;
        const RunResult r = runProgram({.args = {name}, .folder = top});
        EXPECT_EQ(r.out, checked(name, "")) << name;
        EXPECT_EQ(r.exitStatus, 0) << name;
        if (name.starts_with("LICENSE")) continue;  // the licences' own words
        const std::string text = readFile(top + "/" + name);
        for (const char* linuxOnly :
             {"advisory", "permission bit", "root included", "for root", "ulimit", "descriptor 3", ".deb",
              "man -l", "cannot be given", "Ctrl-D", "xargs", "tr -d"}) {
            EXPECT_EQ(text.find(linuxOnly), std::string::npos) << name << ": " << linuxOnly;
        }
    }
}

// crlscan.txt is the Windows manual: none of the Linux page's signals, privileges, pages or
// shell quoting, no word broken at a line end ("read-only" inside a line is fine), and every
// option crlscan.exe's help lists.
TEST(WindowsOnly, TheZipsCrlscanManualIsWindowsOwn) {
    const RunFolder folder;
    const std::string unpack =
        "cd '" + folder.path + "' && '" CRLFIX_CMAKE "' -E tar xf '" CRLFIX_WINDOWS_ZIP "'";
    ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;
    const std::string text = readFile(folder / CRLFIX_WINDOWS_ZIP_FOLDER "/crlscan.txt");
    ASSERT_FALSE(text.empty());
    for (const char* linuxOnly : {"SIGPIPE", "SIGKILL", "(root on Linux)", "grep(1)", "dos2unix(1)",
                                  "crlfix(1)", "getopt_long(3)", "/dev/", "FIFO", "chattr", "CAP_LEASE"}) {
        EXPECT_EQ(text.find(linuxOnly), std::string::npos) << linuxOnly;
    }
    const std::regex singleQuotedGlob("'[^'\\s]*[*?[][^'\\s]*'");
    EXPECT_FALSE(std::regex_search(text, singleQuotedGlob));
    const std::regex brokenWord("[A-Za-z]-\r\n");
    for (auto at = std::sregex_iterator(text.begin(), text.end(), brokenWord); at != std::sregex_iterator();
         ++at) {
        const auto end = static_cast<std::size_t>(at->position()) + 2;
        const std::size_t start = text.rfind('\n', end) + 1;
        ADD_FAILURE() << "a word broken at the line end: " << text.substr(start, end - start);
    }
    const RunResult help = runProgram({.args = {"--help"}, .program = crlscanPath()});
    const std::regex option("--[a-z0-9-]*[a-z0-9]");
    for (auto at = std::sregex_iterator(help.out.begin(), help.out.end(), option);
         at != std::sregex_iterator(); ++at) {
        EXPECT_NE(text.find(at->str()), std::string::npos) << "not in crlscan.txt: " << at->str();
    }
}

// Bytes of every kind, with a fault every few dozen bytes, from a fixed seed.
std::string mixedBytes(std::size_t size) {
    std::string bytes;
    std::uint32_t state = 12345;
    while (bytes.size() < size) {
        state = state * 1103515245 + 12345;
        const std::uint32_t pick = (state >> 16) % 64;
        if (pick == 0)
            bytes += static_cast<char>((state >> 8) & 0xff);
        else if (pick == 1)
            bytes += '\r';
        else if (pick < 4)
            bytes += "\r\n";
        else
            bytes += static_cast<char>('a' + pick % 26);
    }
    return bytes;
}

struct Comparison {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    std::string input;
    std::function<void(const std::string&)> prepare;
    std::string stdoutPath;
};

std::vector<Comparison> comparisons() {
    const std::string sample = sourceFile("samples/mixed.txt");
    std::string allBytes;
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) allBytes += static_cast<char>(value);
    }
    const auto readOnlyCopy = withMode({"FIXED.TXT"}, 0444);
    const auto fullCopy = [](const std::string& dir) { fs::create_symlink("/dev/full", dir + "/FIXED.TXT"); };
    const auto danglingCopy = [](const std::string& dir) { fs::create_symlink("gone", dir + "/FIXED.TXT"); };
    const auto folder = [](const std::string& dir) { fs::create_directory(dir + "/sub"); };
    const std::vector<std::string> manyWords(70, "word");
    return {
        {"the sample", {"mixed.txt"}, {{"mixed.txt", sample}}},
        {"the sample repaired", {"mixed.txt", "/f"}, {{"mixed.txt", sample}}},
        {"CR as a plain byte", {"/s013", "mixed.txt", "/F"}, {{"mixed.txt", sample}}},
        {"lists of both kinds", {"-a#e", "mixed.txt", "/s009007", "/S0aH", "-f"}, {{"mixed.txt", sample}}},
        {"the fix flag turned off again", {"mixed.txt", "/f", "/f-"}, {{"mixed.txt", sample}}},
        {"every byte value", {"all.bin", "/f"}, {{"all.bin", allBytes}}},
        {"blocks and faults", {"big.txt", "/f"}, {{"big.txt", mixedBytes(300000)}}},
        {"exactly one block", {"in.txt", "/f"}, {{"in.txt", std::string(1024, 'x')}}},
        {"an empty input and an old copy", {"in.txt", "/f"}, {{"in.txt", ""}, {"FIXED.TXT", "old"}}},
        {"a CR at the very end", {"in.txt", "/f"}, {{"in.txt", "a\r\r\nb\r"}}},
        {"a name typed", {"/f"}, {{"in.txt", "x\ty"}}, "in.txt\n"},
        {"a blank name and a word", {"/f+"}, {}, "\n"},
        {"the prompt at the end of its input", {}, {}, ""},
        {"the usage screen", {"/h"}},
        {"the usage screen after a name", {"a.txt", "-?"}},
        {"a missing input", {"missing.txt", "/f"}},
        {"a folder as the input", {"sub"}, {}, "", folder},
        {"the copy as the input", {"FIXED.TXT", "/f"}, {{"FIXED.TXT", "x"}}},
        {"NUL", {"NUL", "/f"}},
        {"CON on a pipe", {"con"}},
        {"a read-only copy", {"in.txt", "/f"}, {{"in.txt", "new"}, {"FIXED.TXT", "old"}}, "", readOnlyCopy},
        {"a full disk", {"in.txt", "/f"}, {{"in.txt", std::string(3000, 'z')}}, "", fullCopy},
        {"a dangling link as the copy", {"in.txt", "/f"}, {{"in.txt", "new"}}, "", danglingCopy},
        {"standard output on a full disk", {"in.txt"}, {{"in.txt", "x"}}, "", nullptr, "/dev/full"},
        {"a name with a blank", {"my file.txt"}, {{"my file.txt", "x"}, {"my", "y\x01"}}},
        {"quotes and backslashes", {"a\"b", "c\\\"d", "e\\\\", "\"\""}, {}},
        {"a tail past 127 bytes", manyWords},
        {"a non-ASCII name", {"caf\xc3\xa9.txt", "/f"}, {{"caf\xc3\xa9.txt", "\xc3\xa9"}}},
    };
}

TEST(SameAsLinux, ConsoleErrorsStatusAndFilesMatchTheLinuxBuild) {
    for (const Comparison& c : comparisons()) {
        RunRequest request{.args = c.args,
                           .input = c.input,
                           .files = c.files,
                           .prepare = c.prepare,
                           .stdoutPath = c.stdoutPath};
        const RunResult windows = runProgram(request);
        request.program = nativeCrlfixPath();
        const RunResult native = runProgram(request);
        EXPECT_EQ(windows.out, native.out) << c.what;
        EXPECT_EQ(windows.err, native.err) << c.what;
        EXPECT_EQ(windows.exitStatus, native.exitStatus) << c.what;
        EXPECT_EQ(windows.files, native.files) << c.what;
    }
}

}  // namespace
