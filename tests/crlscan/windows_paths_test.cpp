// SPDX-License-Identifier: BSD-2-Clause
// crlscan.exe under Wine with the paths, wildcards and console only Windows has: "\\?\" and
// "\\.\" paths, a drive's current folder, '\' in names and patterns, and names shown at a
// console whatever its code page. Built only into the test build that runs the Windows programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/crlscan/crlscan_harness.h"

namespace fs = std::filesystem;

namespace {

RunResult runIn(const std::string& folder, std::vector<std::string> args) {
    return runProgram({.args = std::move(args), .folder = folder, .program = crlscanPath()});
}

// The path Wine's drive Z: (the Linux root) gives a Linux folder.
std::string windowsPath(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// A faulty file at the top, and below it the folder d the runs name.
void makeTree(const RunFolder& folder) {
    writeFile(folder / "top.txt", "t\n");
    writeFile(folder / "d/a.txt", "a\n");
    writeFile(folder / "d/ok.txt", "ok\r\n");
    writeFile(folder / "d/sub/b.txt", "b\n");
}

// Each entry's path is the operand's, one separator added: '\' inside "\\?\", else the one the
// operand uses. The "\\?\" path was listed as empty, and with a trailing '\' got "\/".
TEST(CrlscanWindowsPaths, EachPathFormWalksAsWindowsMeansIt) {
    const RunFolder folder;
    makeTree(folder);
    const std::string d = windowsPath(folder / "d");
    const std::string verbatim = "\\\\?\\" + d;
    const std::string device = "\\\\.\\" + d;
    const std::vector<std::string> operands = {"d\\",    ".\\d",          ".\\d\\", "./d/",
                                               verbatim, verbatim + "\\", device,   d + "\\"};
    for (const std::string& operand : operands) {
        const char separator = operand[operand.find_last_of("/\\")];
        const std::string prefix = operand.ends_with(separator) ? operand : operand + separator;
        const RunResult run = runIn(folder.path, {"-r", "-c", operand});
        EXPECT_EQ(run.out,
                  prefix + "a.txt:1\n" + prefix + "ok.txt:0\n" + prefix + "sub" + separator + "b.txt:1\n")
            << operand;
        EXPECT_EQ(run.err, "") << operand;
        EXPECT_EQ(run.exitStatus, 1) << operand;
    }
    // A device named is read as that device.
    for (const char* nul : {"nul", "NUL", "\\\\.\\nul"}) {
        const RunResult run = runIn(folder.path, {"-c", nul});
        EXPECT_EQ(run.out, "0\n") << nul;
        EXPECT_EQ(run.exitStatus, 0) << nul << run.err;
    }
}

// The test prefix's drive Y: is a temporary folder while it lives (never Z:, Wine's "/").
struct MappedDrive {
    std::string link;
    explicit MappedDrive(const std::string& target) {
        for (const std::string& word : commandFor(crlscanPath())) {
            if (word.starts_with("WINEPREFIX=")) link = word.substr(11) + "/dosdevices/y:";
        }
        fs::remove(link);
        fs::create_directory_symlink(target, link);
    }
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;
    ~MappedDrive() { fs::remove(link); }
};

// "Y:" alone is the drive's current folder, here Y:\d: the walk stays there, as it does below
// "Y:sub"; the walk of "Y:" went to Y:\ before.
TEST(CrlscanWindowsPaths, ADrivesCurrentFolderIsWalkedAsItself) {
    const RunFolder folder;
    makeTree(folder);
    const MappedDrive drive(folder.path);
    ASSERT_FALSE(drive.link.empty());
    struct Case {
        const char* operand;
        const char* out;
    };
    const Case cases[] = {
        {"Y:", "Y:a.txt:1\nY:ok.txt:0\nY:sub/b.txt:1\n"},
        {"y:sub", "y:sub/b.txt:1\n"},
        {"Y:sub\\", "Y:sub\\b.txt:1\n"},
        {"Y:..\\d\\sub", "Y:..\\d\\sub\\b.txt:1\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = runIn(folder / "d", {"-r", "-c", c.operand});
        EXPECT_EQ(run.out, c.out) << c.operand;
        EXPECT_EQ(run.err, "") << c.operand;
        EXPECT_EQ(run.exitStatus, 1) << c.operand;
    }
}

// '\' separates in patterns and names alike, and letter case does not count; each was ignored.
TEST(CrlscanWindowsPaths, WildcardsReadBackslashAsASeparatorAndIgnoreCase) {
    const RunFolder folder;
    makeTree(folder);
    writeFile(folder / "d/caf\xc3\xa9.c", "c\n");
    struct Case {
        std::vector<std::string> args;
        const char* out;
    };
    const Case cases[] = {
        {{"-c", "--include=a.txt", "d\\a.txt", "d/a.txt"}, "d\\a.txt:1\nd/a.txt:1\n"},
        {{"-c", "--include=d\\sub\\*", "d/sub/b.txt", "d\\sub\\b.txt", "d/a.txt"},
         "d/sub/b.txt:1\nd\\sub\\b.txt:1\n"},
        {{"-c", "-r", "--exclude-dir=sub", "d\\sub", "d"}, "d/a.txt:1\nd/caf\xc3\xa9.c:1\nd/ok.txt:0\n"},
        {{"-c", "-r", "--exclude-dir=SUB", "--include=*.TXT", "d"}, "d/a.txt:1\nd/ok.txt:0\n"},
        {{"-c", "-r", "--include=CAF\xc3\x89.C", "--include=[A]*", "d"}, "d/a.txt:1\nd/caf\xc3\xa9.c:1\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = runIn(folder.path, c.args);
        EXPECT_EQ(run.out, c.out) << c.args[2];
        EXPECT_EQ(run.err, "") << c.args[2];
    }
}

std::string withoutEscapes(const std::string& shown) {
    return std::regex_replace(shown, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
}

// At a console every name shows as it is (it showed in code page 437); to a pipe (standard
// error here, and every run of the other tests) the bytes are UTF-8, the Linux crlscan's.
TEST(CrlscanWindowsPaths, NamesShowAsTheyAreAtTheConsoleAndAsUtf8ToAPipe) {
    const RunFolder folder;
    const std::vector<std::string> names = {"caf\xc3\xa9.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt",
                                            "\xf0\x9f\x98\x80.txt"};
    for (const std::string& name : names) writeFile(folder / name, "x\n");
    std::vector<std::string> args = names;
    args.insert(args.begin(), "-c");
    args.push_back("\xc3\xb1-missing.txt");
    const RunResult console = runProgram({.args = args,
                                          .folder = folder.path,
                                          .program = crlscanPath(),
                                          .terminal = true,
                                          .timeoutSeconds = 30});
    const std::string shown = withoutEscapes(console.out);
    // Wine's console writes each half of a surrogate pair to the terminal on its own, so the emoji
    // (the last name) cannot show there; Windows's console shows it.
    for (std::size_t at = 0; at + 1 < names.size(); ++at) {
        EXPECT_NE(shown.find(names[at] + ":1\r"), std::string::npos) << shown;
    }
    const RunResult linux =
        runProgram({.args = args, .folder = folder.path, .program = nativeCrlscanPath(), .terminal = true});
    EXPECT_EQ(console.err, linux.err);
    EXPECT_EQ(console.err, "crlscan: \xc3\xb1-missing.txt: No such file or directory\n");
    EXPECT_EQ(console.exitStatus, 2);

    args.front() = "--format=json";
    const RunResult piped = runIn(folder.path, args);
    const RunResult linuxPiped =
        runProgram({.args = args, .folder = folder.path, .program = nativeCrlscanPath()});
    EXPECT_EQ(piped.out, linuxPiped.out);
    EXPECT_EQ(piped.err, linuxPiped.err);
}

// A file named con met by the walk at a console is a file, not the keyboard: the run ends.
TEST(CrlscanWindowsPaths, AFileNamedConAtAConsoleIsNotTheKeyboard) {
    const RunFolder folder;
    const std::vector<std::string> names = {"con",    "nul", "aux.txt", "CON.txt",  "com1",
                                            "lpt1.c", "prn", "conin$",  "com9.txt", "clock$"};
    for (const std::string& name : names) writeFile(folder / ("d/" + name), "a\n");
    const RunResult run = runProgram({.args = {"-r", "-c", "d"},
                                      .folder = folder.path,
                                      .program = crlscanPath(),
                                      .terminal = true,
                                      .timeoutSeconds = 30});
    const std::string shown = withoutEscapes(run.out);
    for (const std::string& name : names)
        EXPECT_NE(shown.find("d/" + name + ":1\r"), std::string::npos) << shown;
    EXPECT_EQ(run.exitStatus, 1) << run.err;
}

// The read-only attribute under --fix: the file is refused, its old bytes kept, as the manual says.
TEST(CrlscanWindowsPaths, AReadOnlyFileIsNotRepaired) {
    const RunFolder folder;
    writeFile(folder / "d/ro.txt", "r\n");
    writeFile(folder / "d/rw.txt", "w\n");
    fs::permissions(folder / "d/ro.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunResult run = runIn(folder.path, {"-r", "-q", "--fix", "d"});
    EXPECT_EQ(run.err, "crlscan: d/ro.txt: Permission denied\n");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(readFile(folder / "d/ro.txt"), "r\n");
    EXPECT_EQ(readFile(folder / "d/rw.txt"), "w\r\n");
    EXPECT_EQ(namesIn(folder / "d"), (std::vector<std::string>{"ro.txt", "rw.txt"}));
}

}  // namespace
