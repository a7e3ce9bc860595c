// SPDX-License-Identifier: BSD-2-Clause
// The EditorConfig core library that the Windows build links (built for MinGW-w64 from Debian's
// sources, with its PCRE2), run under Wine through its probe: it finds a tree's .editorconfig
// files from a Windows path, matches their globs and reports a malformed file.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

// One file above the other; the top one is the root, so nothing above the test's folder (Wine
// maps the whole Linux tree to Z:) is read.
const std::map<std::string, std::string> tree = {
    {".editorconfig",
     "root = true\n\n"
     "[*]\nend_of_line = crlf\n\n"
     "[*.{md,txt}]\ncharset = utf-8\n\n"
     "[lib/**.c]\nindent_style = tab\n"},
    {"sub/.editorconfig", "[a.txt]\nend_of_line = lf\n\n[{x,y}?.c]\ninsert_final_newline = true\n"},
    {"bad/.editorconfig", "root = true\n[unclosed\n"},
};

TEST(EditorConfigLibraryUnderWine, FindsMatchesAndNestsTheFilesOfATree) {
    struct Case {
        const char* name;
        std::vector<const char*> pairs;  // or the error line
    };
    const std::vector<Case> cases = {
        {"a.md", {"end_of_line=crlf", "charset=utf-8"}},  // a brace list
        {"b.c", {"end_of_line=crlf"}},
        {"sub/a.txt", {"end_of_line=lf", "charset=utf-8"}},  // the nearer file wins
        {"sub/x1.c", {"end_of_line=crlf", "insert_final_newline=true"}},
        {"sub/z1.c", {"end_of_line=crlf"}},
        {"sub/x12.c", {"end_of_line=crlf"}},  // '?' is one character
        // A section with a '/' is anchored at its file's folder; tab implies indent_size.
        {"lib/deep/m.c", {"end_of_line=crlf", "indent_style=tab", "indent_size=tab"}},
        {"x/lib/m.c", {"end_of_line=crlf"}},
        {"bad/f.txt", {"error 2"}},  // the line of the unclosed section
    };
    std::vector<std::string> names;
    std::string expected;
    for (const Case& c : cases) {
        names.emplace_back(c.name);
        for (const char* pair : c.pairs) expected += std::string(c.name) + ": " + pair + "\r\n";
    }
    // The C runtime writes text: CR LF ends each line.
    const RunResult r = runProgram({.args = names, .files = tree, .program = EDITORCONFIG_PROBE});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 1);  // for bad/f.txt
}

}  // namespace
