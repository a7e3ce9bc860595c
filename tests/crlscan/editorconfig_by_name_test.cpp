// SPDX-License-Identifier: BSD-2-Clause
// The EditorConfig answers crlscan keeps by file name: the core itself, asked of the same name in
// many folders below a section it is said to match by name alone, answers alike in each; the
// sections that are not so read by folder too; and crlscan's answers, kept or not, are the core's
// file by file.
#include <editorconfig/editorconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crlscan/rules/editorconfig.h"
#include "tests/crlscan/crlscan_harness.h"

namespace {

namespace fs = std::filesystem;

// Whether the core gives `file` (an absolute path) the section's property.
bool coreMatches(const std::string& file) {
    const editorconfig_handle handle = editorconfig_handle_init();
    const int error = editorconfig_parse(file.c_str(), handle);
    bool matched = false;
    for (int at = 0; error == 0 && at < editorconfig_handle_get_name_value_count(handle); ++at) {
        const char* name = nullptr;
        const char* value = nullptr;
        editorconfig_handle_get_name_value(handle, at, &name, &value);
        matched = matched || std::string(name) == "crlscan_probe";
    }
    editorconfig_handle_destroy(handle);
    return matched;
}

// Folders below the .editorconfig, some named like patterns, some like numbers, each '/' ended.
const std::vector<std::string> folders = {"x/",     "x/y/", "a[b]/",         "1/", "12/34/", "**/",
                                          "{a,b}/", "x-y/", "deep/er/still/"};

const std::vector<std::string> names = {
    "a.c", "b.h",   "x.txt", "12", "5",     "x1y",       "y",   "a-b",  "xay",      "{a}",      "[x]",
    "a,b", "A.C",   ".c",    "c",  "a.c\n", "é.c",       "x.y", "a_x",  "Makefile", "makefile", "bx",
    "x.",  "a-b\n", "a_b",   "xc", "hc",    "aMakefile", "abx", "zx.y", "za-b"};

struct Sections {
    std::vector<std::string> byName;  // said to match by name alone
    std::vector<std::string> byPath;  // not, and each shown to depend on the folder
};

const Sections sections = {
    {"*",       "*.c",      "*.{c,h}",     "{*.c,x*}",      "[ab].c",  "x[a1]y", "x?y",  "?",
     "{1..20}", "x{0..9}y", "{a,b}.{c,h}", "{a}",           "{}",      "{a,b",   "a,b}", "[x]",
     "x.y",     "A.C",      "é.c",         "[[:punct:]].c", "*{,.c}",  "{*,}.c", "*_x",  "Makefile",
     "{a,b}x",  "*-b",      "x.{,y}",      "*.C",           "a{-,_}b", "*{c,h}"},
    {"x**y", "x[!a]y", "x[+-0]y", "x\\Sy", "x/*.c", "x/y", "**/x/*", "x\\/y", "*\\x2fy"},
};

// Writes the one-section .editorconfig and the folders below it in a fresh folder.
std::string treeFor(const RunFolder& run, const std::string& section) {
    const std::string top = run / "t";
    fs::remove_all(top);
    for (const std::string& folder : folders) fs::create_directories(top + "/" + folder);
    std::ofstream(top + "/.editorconfig") << "root = true\n[" << section << "]\ncrlscan_probe = 1\n";
    return top;
}

TEST(EditorConfigByName, ASectionSaidToMatchByNameGetsOneAnswerANameInEveryFolder) {
    const RunFolder run;
    int saidWithoutCore = 0;
    for (const std::string& section : sections.byName) {
        const std::string text = "root = true\n[" + section + "]\ncrlscan_probe = 1\n";
        EXPECT_TRUE(crlscan::sectionsMatchByNameAlone(text)) << section;
        const std::string top = treeFor(run, section);
        for (const std::string& name : names) {
            const bool atTop = coreMatches(top + "/" + name);
            // Where crlscan says it without the core, it says what the core says.
            if (const std::optional<bool> said = crlscan::matchWithoutCore(section, name)) {
                EXPECT_EQ(*said, atTop) << "[" << section << "] " << name;
                ++saidWithoutCore;
            }
            for (const std::string& folder : folders) {
                EXPECT_EQ(coreMatches(top + "/" + folder + name), atTop)
                    << "[" << section << "] " << folder << "/" << name;
            }
        }
    }
    EXPECT_GT(saidWithoutCore, 100);
}

TEST(EditorConfigByName, ASectionThatReadsTheFoldersIsNotSaidTo) {
    const RunFolder run;
    for (const std::string& section : sections.byPath) {
        const std::string text = "root = true\n[" + section + "]\ncrlscan_probe = 1\n";
        EXPECT_FALSE(crlscan::sectionsMatchByNameAlone(text)) << section;
        // Not a needless care: some name gets another answer in some folder.
        const std::string top = treeFor(run, section);
        bool differs = false;
        for (const std::string& name : names) {
            const bool atTop = coreMatches(top + "/" + name);
            for (const std::string& folder : folders)
                differs = differs || coreMatches(top + "/" + folder + name) != atTop;
        }
        EXPECT_TRUE(differs) << section;
    }
}

// What the test above cannot see, read from the file's lines as the core reads them.
TEST(EditorConfigByName, EverySectionLineOfTheFileCounts) {
    struct Case {
        std::string text;
        bool byName;
    };
    const std::vector<Case> cases = {
        {"[*.c]\nx = 1\n[*.h]\n", true},
        {"[*.c]\n[a/b]\n", false},                    // the second section
        {"  \t[x**]\n", false},                       // after blanks
        {"\v\f[x**]\n", false},                       // the core's blanks are C's
        {"\xEF\xBB\xBF[x**]\n", false},               // after a byte-order mark
        {"x = a/b ; c/d\n[*.c] ; see a/b\n", false},  // a comment on the section line: the whole line counts
        {"x = a/b\n# [a/b]\n; http://x/y\n", true},   // values and comments do not
        {"[*.c\n", true},                             // no closing bracket: the core's error, for every name
        {"[*.c]\n" + std::string(5000, 'x') + "[a/b]\n", false},  // the core reads a long line in pieces
        {std::string("[*.c]\0[a/b]\n", 12), true},                // the core's line ends at a NUL
    };
    for (const Case& one : cases)
        EXPECT_EQ(crlscan::sectionsMatchByNameAlone(one.text), one.byName) << one.text;
}

// The same names in many folders under sections of both kinds, each file's rule as the core
// gives it to that file: crlscan's -v notes against the core asked file by file.
TEST(EditorConfigByName, CrlscanGivesEachFileTheCoresOwnAnswer) {
    const RunFolder run;
    std::map<std::string, std::string> files;
    std::ofstream(run / ".editorconfig")
        << "root = true\n[*]\nend_of_line = lf\n[x[!a]y]\nend_of_line = crlf\n"
        << "[*.{c,h}]\ninsert_final_newline = true\n";
    std::ofstream(run / "sub.editorconfig") << "[y]\ncharset = latin1\n[x/*.c]\nindent_style = tab\n";
    std::vector<std::string> paths;
    for (const std::string folder : {"", "x/", "x/x/", "z/", "z/x/"}) {
        fs::create_directories(run / folder);
        for (const std::string name : {"y", "a.c", "b.h", "q"}) {
            std::ofstream(run / (folder + name)) << "x\n";
            paths.push_back(folder + name);
        }
    }
    fs::rename(run / "sub.editorconfig", run / "z/.editorconfig");
    RunRequest request;
    request.program = nativeCrlscanPath();  // beside the core it is compared with
    request.args = {"-r", "-v", "--no-git-attributes", "."};
    request.folder = run.path;
    const RunResult result = runProgram(request);
    for (const std::string& path : paths) {
        std::string expected;
        const editorconfig_handle handle = editorconfig_handle_init();
        ASSERT_EQ(editorconfig_parse((fs::absolute(run / path)).c_str(), handle), 0);
        for (int at = 0; at < editorconfig_handle_get_name_value_count(handle); ++at) {
            const char* name = nullptr;
            const char* value = nullptr;
            editorconfig_handle_get_name_value(handle, at, &name, &value);
            const std::string said = std::string(name) + "=" + value;
            if (said != "indent_size=tab") expected += said + ";";
        }
        editorconfig_handle_destroy(handle);
        std::string got;
        const std::string start = "crlscan: ./" + path + ": ";
        for (std::size_t at = result.err.find(start); at != std::string::npos;
             at = result.err.find(start, at + 1)) {
            if (at != 0 && result.err[at - 1] != '\n') continue;
            const std::size_t from = at + start.size();
            const std::string note = result.err.substr(from, result.err.find(' ', from) - from);
            if (note.find('=') != std::string::npos) got += note + ";";
        }
        EXPECT_EQ(got, expected) << path;
    }
}

}  // namespace
