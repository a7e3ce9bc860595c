// SPDX-License-Identifier: BSD-2-Clause
// crlscan under .editorconfig files: which sections reach which file (globs, root = true, a
// nested file, the folders above an operand), how each way of naming a file finds them, what
// the command line still decides, the properties that are hints, and the files not read. The
// runs with -v leave git's attributes out, whose own notes are not these tests' business.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/crlscan/crlscan_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A line with each style: whichever policy a file gets, one fault shows it.
const std::string mixed = "a\r\nb\n";

std::string crFault(const std::string& name) {
    return name + ":1:2: error: byte 13 (cr) not allowed\n";
}
std::string lfFault(const std::string& name) {
    return name + ":2:2: error: byte 10 (lf) not allowed\n";
}

// outer/.editorconfig would make every file trouble: proj's root = true keeps it out.
const std::map<std::string, std::string> tree = {
    {"outer/.editorconfig", "[*]\nend_of_line = cr\n"},
    {"outer/proj/.editorconfig",
     "root = true\n\n[*]\nend_of_line = lf\n\n[*.{bat,cmd}]\nend_of_line = CRLF\n\n[lib/*.c]\nend_of_line = "
     "crlf\n"},
    {"outer/proj/sub/.editorconfig", "[*.txt]\nend_of_line = unset\n"},
    {"outer/proj/x.txt", mixed},
    {"outer/proj/run.bat", mixed},
    {"outer/proj/lib/m.c", mixed},
    {"outer/proj/sub/lib/m.c", mixed},
    {"outer/proj/sub/y.txt", mixed},
    {"outer/proj/sub/z.cmd", mixed},
};

struct TreeCase {
    std::vector<std::string> args;
    std::string input;
    std::string out;
};

void PrintTo(const TreeCase& one, std::ostream* out) {
    printArgs(one.args, out);
}

class EditorConfigTree : public testing::TestWithParam<TreeCase> {};

// A glob with a '/' is anchored at its file's folder, one without matches the base name
// anywhere below; a nearer file wins and its `unset` gives the default back.
TEST_P(EditorConfigTree, EachFileGetsTheSectionsThatMatchIt) {
    const TreeCase& one = GetParam();
    const RunResult result = runCrlscan(one.args, tree, one.input);
    EXPECT_EQ(result.out, one.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, EditorConfigTree,
    testing::Values(TreeCase{{"-r", "outer/proj"},
                             {},
                             lfFault("outer/proj/lib/m.c") + lfFault("outer/proj/run.bat") +
                                 crFault("outer/proj/sub/lib/m.c") + lfFault("outer/proj/sub/y.txt") +
                                 lfFault("outer/proj/sub/z.cmd") + crFault("outer/proj/x.txt")},
                    // The folders above an operand count too.
                    TreeCase{{"-r", "outer/proj/sub"},
                             {},
                             crFault("outer/proj/sub/lib/m.c") + lfFault("outer/proj/sub/y.txt") +
                                 lfFault("outer/proj/sub/z.cmd")},
                    // A named file's ".." is taken by name, as the core matches names.
                    TreeCase{{"outer/proj/sub/../x.txt", "outer/proj/lib/m.c"},
                             {},
                             crFault("outer/proj/sub/../x.txt") + lfFault("outer/proj/lib/m.c")},
                    TreeCase{{"--files0-from=-"},
                             "outer/proj/run.bat\0outer/proj/sub/lib/m.c\0"s,
                             lfFault("outer/proj/run.bat") + crFault("outer/proj/sub/lib/m.c")},
                    // Standard input gets its label's rules, the label naming no file that exists.
                    TreeCase{{"--label=outer/proj/lib/new.c"}, mixed, lfFault("outer/proj/lib/new.c")},
                    TreeCase{{"--label=outer/proj/new.txt", "-"}, mixed, crFault("outer/proj/new.txt")}));

// The working folder's own parents count too: a run inside a project's subfolder takes the
// project's rules, -v naming the file by its absolute path.
TEST(EditorConfigTree, TheWorkingFoldersParentsCount) {
    const RunFolder project;
    writeFile(project / ".editorconfig", "root = true\n[*.txt]\nend_of_line = lf\n");
    writeFile(project / "work/f.txt", "a\r\n");
    RunRequest request;
    request.program = crlscanPath();
    request.folder = project / "work";
    request.args = {"-v", "--no-git-attributes", "f.txt"};
    const RunResult result = runProgram(request);
    EXPECT_EQ(result.out, "f.txt:1:2: error: byte 13 (cr) not allowed\n");
    EXPECT_EQ(result.exitStatus, 1);
    // The path as the program sees it: under Wine on the drive Z:, which holds the Linux root.
    const std::string seen = (runsUnderEmulator() ? "Z:" : "") + project.path;
    EXPECT_EQ(result.err, "crlscan: f.txt: end_of_line=lf from " + seen + "/.editorconfig [*.txt]\n");
}

struct PrecedenceCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const PrecedenceCase& one, std::ostream* out) {
    printArgs(one.args, out);
}

class EditorConfigPrecedence : public testing::TestWithParam<PrecedenceCase> {};

// The command line's --eol goes before EditorConfig's end_of_line; --no-editorconfig reads no
// .editorconfig at all.
TEST_P(EditorConfigPrecedence, TheCommandLineGoesFirst) {
    const PrecedenceCase& one = GetParam();
    // Each line end its own line, as the cases list them.
    std::vector<std::string> args = {"--each-line-end"};
    args.insert(args.end(), one.args.begin(), one.args.end());
    const RunResult result = runCrlscan(
        args, {{".editorconfig", "root = true\n[*]\nend_of_line = lf\n"}, {"f.txt", "a\r\nb\r\n"}});
    EXPECT_EQ(result.out, one.out);
    EXPECT_EQ(result.err, one.err);
    EXPECT_EQ(result.exitStatus, one.status);
}

INSTANTIATE_TEST_SUITE_P(
    Options, EditorConfigPrecedence,
    testing::Values(
        PrecedenceCase{
            {"f.txt"},
            "f.txt:1:2: error: byte 13 (cr) not allowed\nf.txt:2:2: error: byte 13 (cr) not allowed\n",
            "",
            1},
        PrecedenceCase{{"--eol=crlf", "f.txt"}, "", "", 0},
        PrecedenceCase{{"--no-editorconfig", "f.txt"}, "", "", 0},
        PrecedenceCase{{"-c", "--eol=any", "f.txt"}, "0\n", "", 0}));

// With git's attributes: git's eol and binary go first, then EditorConfig's end_of_line, then
// git's text without eol.
TEST(EditorConfigPrecedence, GitsEolThenEditorConfigThenGitsText) {
    SKIP_UNDER_WINE("no git.exe under Wine (the git attributes tests show a run without it)");
    const RunFolder folder;
    ASSERT_EQ(std::system(("git -C '" + folder.path + "' init -q repo").c_str()), 0);
    writeFile(folder / "repo/.gitattributes", "dos.txt eol=crlf\ndata.bin binary\n*.md text\n");
    writeFile(folder / "repo/.editorconfig", "root = true\n[*]\nend_of_line = lf\n");
    const std::map<std::string, std::string> files = {
        {"dos.txt", "a\n"}, {"data.bin", "a\r\n"}, {"notes.md", "a\r\n"}, {"other.txt", "a\r\n"}};
    for (const auto& [name, bytes] : files) writeFile(folder / ("repo/" + name), bytes);
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder.path;
    request.args = {"-r", "--exclude=.*", "repo"};
    const RunResult result = runProgram(request);
    EXPECT_EQ(result.out,
              "repo/dos.txt:1:2: error: byte 10 (lf) not allowed\n"
              "repo/notes.md:1:2: error: byte 13 (cr) not allowed\n"
              "repo/other.txt:1:2: error: byte 13 (cr) not allowed\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
}

// The properties that are hints: each named with -v and the file and section it came from (the
// nearest file's last section that sets it and matches, so not [*.{c,h}] nor docs' [*.txt]); a tab
// is accepted under indent_style = tab alone; utf-16 files are skipped as binary wherever they are
// found or named.
TEST(EditorConfigHints, VerboseNamesEachRuleAndItsSection) {
    const std::map<std::string, std::string> files = {
        {".editorconfig",
         "root = true\n[*]\nend_of_line = lf\n[*.{c,h}]\nend_of_line = crlf\n[*.md]\ninsert_final_newline = "
         "true\n"
         "indent_style = tab\n[*.py]\nindent_style = space\ninsert_final_newline = false\n[*.u16]\ncharset = "
         "utf-16le\n"
         "[*.bom]\ncharset = utf-8-bom\n"},
        {"docs/.editorconfig", "[*.md]\ncharset = latin1\n[*.txt]\nend_of_line = crlf\n"},
        {"docs/a.md", "\tx\n"},
        {"b.py", "\tx\n"},
        {"c.u16", "x\r\n"},
        {"d.bom", "x\n"},
    };
    const RunResult result =
        runCrlscan({"-v", "--no-git-attributes", "docs/a.md", "b.py", "c.u16", "d.bom"}, files);
    EXPECT_EQ(result.out, "b.py:1:1: error: byte 9 (tab) not allowed\n");
    EXPECT_EQ(result.err,
              "crlscan: docs/a.md: end_of_line=lf from ./.editorconfig [*]\n"
              "crlscan: docs/a.md: insert_final_newline=true from ./.editorconfig [*.md]\n"
              "crlscan: docs/a.md: indent_style=tab from ./.editorconfig [*.md]\n"
              "crlscan: docs/a.md: charset=latin1 from ./docs/.editorconfig [*.md]\n"
              "crlscan: b.py: end_of_line=lf from ./.editorconfig [*]\n"
              "crlscan: b.py: insert_final_newline=false from ./.editorconfig [*.py]\n"
              "crlscan: c.u16: end_of_line=lf from ./.editorconfig [*]\n"
              "crlscan: c.u16: charset=utf-16le from ./.editorconfig [*.u16]\n"
              "crlscan: c.u16: binary file skipped (utf-16le charset)\n"
              "crlscan: d.bom: end_of_line=lf from ./.editorconfig [*]\n"
              "crlscan: d.bom: charset=utf-8-bom from ./.editorconfig [*.bom] (checked as utf-8)\n");
    EXPECT_EQ(result.exitStatus, 1);
}

// end_of_line = cr: that file is trouble, named with its .editorconfig; the others are checked.
// So is an .editorconfig the core cannot read, named with its line. (The .editorconfig has CR LF
// line ends, as the core allows, and is itself clean.)
TEST(EditorConfigTrouble, ACrPolicyOrABrokenFileStopsThatFileAlone) {
    const RunResult cr =
        runCrlscan({"-r", "."}, {{".editorconfig", "root = true\r\n[*.mac]\r\nend_of_line = cr\r\n"},
                                 {"old.mac", "a\rb\r"},
                                 {"new.txt", "a\n"}});
    EXPECT_EQ(cr.out, "./new.txt:1:2: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(
        cr.err,
        "crlscan: ./old.mac: end_of_line=cr from ./.editorconfig [*.mac]: CR line ends are not checked\n");
    EXPECT_EQ(cr.exitStatus, 2);

    const RunResult broken = runCrlscan({"sub/f.txt"}, {{".editorconfig", "root = true\n"},
                                                        {"sub/.editorconfig", "[*]\nno value here\n"},
                                                        {"sub/f.txt", "a\r\n"}});
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, "crlscan: sub/f.txt: ./sub/.editorconfig:2: not understood by EditorConfig\n");
    EXPECT_EQ(broken.exitStatus, 2);

    // The core reads a broken file above one that says root = true all the same: named as it is
    // on disk, not as the copy the core read.
    const RunResult above = runCrlscan(
        {"sub/f.txt"},
        {{"sub/.editorconfig", "root = true\n"}, {".editorconfig", "[[broken\n"}, {"sub/f.txt", "a\r\n"}});
    EXPECT_EQ(above.out, "");
    EXPECT_EQ(above.err, "crlscan: sub/f.txt: ./.editorconfig:1: not understood by EditorConfig\n");
    EXPECT_EQ(above.exitStatus, 2);
}

// Only a regular file is read, through its folder: a link is not followed, and neither a FIFO
// (which the core, opening it by name, would wait on for ever) nor a folder is opened; -v says
// so with each file below it.
TEST(EditorConfigFiles, OnlyARegularFileIsRead) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    RunRequest request;
    request.program = crlscanPath();
    request.files = {{"elsewhere/config", "[*]\nend_of_line = cr\n"},
                     {"link/f.txt", "a\n"},
                     {"fifo/f.txt", "a\n"},
                     {"fifo/g.txt", "a\n"},
                     {"folder/.editorconfig/x", ""},
                     {"folder/f.txt", "a\n"}};
    request.prepare = [](const std::string& folder) {
        fs::create_symlink("../elsewhere/config", folder + "/link/.editorconfig");
        ASSERT_EQ(mkfifo((folder + "/fifo/.editorconfig").c_str(), 0600), 0);
        writeFile(folder + "/.editorconfig", "root = true\n[*.txt]\nend_of_line = crlf\n");
    };
    request.timeoutSeconds = 20;
    request.args = {"-v", "--no-git-attributes", "-r", "fifo", "folder", "link"};
    const RunResult result = runProgram(request);
    EXPECT_EQ(
        result.out,
        "fifo/f.txt:1:2: error: byte 10 (lf) not allowed\nfifo/g.txt:1:2: error: byte 10 (lf) not allowed\n"
        "folder/f.txt:1:2: error: byte 10 (lf) not allowed\nlink/f.txt:1:2: error: byte 10 (lf) not "
        "allowed\n");
    EXPECT_EQ(result.err,
              "crlscan: fifo/.editorconfig: not a regular file; skipped\n"
              "crlscan: fifo/f.txt: ./fifo/.editorconfig: not a regular file; ignored\n"
              "crlscan: fifo/f.txt: end_of_line=crlf from ./.editorconfig [*.txt]\n"
              "crlscan: fifo/g.txt: ./fifo/.editorconfig: not a regular file; ignored\n"
              "crlscan: fifo/g.txt: end_of_line=crlf from ./.editorconfig [*.txt]\n"
              "crlscan: folder/.editorconfig/x: ./folder/.editorconfig: not a regular file; ignored\n"
              "crlscan: folder/f.txt: ./folder/.editorconfig: not a regular file; ignored\n"
              "crlscan: folder/f.txt: end_of_line=crlf from ./.editorconfig [*.txt]\n"
              "crlscan: link/f.txt: ./link/.editorconfig: a symbolic link; ignored\n"
              "crlscan: link/f.txt: end_of_line=crlf from ./.editorconfig [*.txt]\n");
    EXPECT_EQ(result.exitStatus, 1);
}

// The same on every system: a folder named .editorconfig is not read as one, and the files
// beside it get the rules of the file above.
TEST(EditorConfigFiles, AFolderOfThatNameIsNotRead) {
    const RunResult result = runCrlscan({"-v", "--no-git-attributes", "sub/f.txt"},
                                        {{".editorconfig", "root = true\n[*]\nend_of_line = lf\n"},
                                         {"sub/.editorconfig/x", "[*]\nend_of_line = cr\n"},
                                         {"sub/f.txt", "a\r\n"}});
    EXPECT_EQ(result.out, "sub/f.txt:1:2: error: byte 13 (cr) not allowed\n");
    EXPECT_EQ(result.err,
              "crlscan: sub/f.txt: ./sub/.editorconfig: not a regular file; ignored\n"
              "crlscan: sub/f.txt: end_of_line=lf from ./.editorconfig [*]\n");
    EXPECT_EQ(result.exitStatus, 1);
}

// A folder whose name is not ASCII holds the copy as well, and the core opens it by that name
// (on Windows through the UTF-8 name, whatever the code page).
TEST(EditorConfigFiles, AFolderNamedOutsideAsciiIsLookedUp) {
    const RunResult result =
        runCrlscan({"-r", "caf\xc3\xa9"},
                   {{"caf\xc3\xa9/.editorconfig", "root = true\r\n[*.txt]\r\nend_of_line = lf\r\n"},
                    {"caf\xc3\xa9/sub/f.txt", "a\r\n"}});
    EXPECT_EQ(result.out, "caf\xc3\xa9/sub/f.txt:1:2: error: byte 13 (cr) not allowed\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
}

// The core reads copies in a private folder under TMPDIR, which is gone when the run ends.
TEST(EditorConfigFiles, ThePrivateCopiesGoWithTheRun) {
    SKIP_UNDER_WINE("the Windows build takes its temporary folder from Windows, not from TMPDIR");
    const RunFolder temporary;
    RunRequest request;
    request.program = crlscanPath();
    request.wrapper = {"/usr/bin/env", "TMPDIR=" + temporary.path};
    request.args = {"-r", "."};
    request.files = {{".editorconfig", "root = true\n[*]\nend_of_line = lf\n"}, {"sub/f.txt", "a\n"}};
    const RunResult result = runProgram(request);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(namesIn(temporary.path), std::vector<std::string>{});
}

}  // namespace
