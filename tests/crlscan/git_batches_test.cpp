// SPDX-License-Identifier: BSD-2-Clause
// What the walk announces of a folder, asked in every way the workers may ask it: names out of
// byte order, a folder announced twice, a file asked twice or before its answer came, a name of
// another folder among them. Each file gets the answer it gets when asked alone, and each
// announcement is called back once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "crlscan/rules/gitattributes.h"
#include "tests/harness/harness.h"

namespace {

namespace fs = std::filesystem;

std::string summary(const crlscan::RuleHints& hints) {
    std::string line = hints.error;
    for (const std::string& note : hints.notes) line += note + ";";
    line += hints.binary.value_or("-");
    line += hints.eol ? std::to_string(static_cast<int>(*hints.eol)) : "-";
    line += hints.normalised ? "n" : "-";
    line += hints.text ? "t" : "-";
    return line;
}

struct Case {
    const char* what;
    std::vector<std::vector<std::string>> announced;  // names in `sub`, one list per announcement
    std::vector<std::string> asked;                   // in order, each name asked once per mention
};

TEST(GitAttributesBatches, EachWayOfAskingGivesTheAnswerAskedAlone) {
    SKIP_UNDER_WINE("no git.exe: the files are in no work tree there");
    const RunFolder run;
    const std::string top = run / "repo";
    fs::create_directories(top + "/sub");
    ASSERT_EQ(std::system(("cd '" + top + "' && git init -q . >/dev/null 2>&1").c_str()), 0);
    std::ofstream(top + "/.gitattributes") << "*.txt eol=crlf\n*.bin binary\n";
    std::ofstream(top + "/sub/.gitattributes") << "b.* -text\n";
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.bin", "d.c", "e.txt"};
    for (const std::string& name : names) std::ofstream(top + "/sub/" + name) << "x\n";
    const std::string sub = top + "/sub/";

    std::map<std::string, std::string> alone;
    {
        const std::shared_ptr<crlscan::GitAttributes> git = crlscan::startGitAttributes();
        for (const std::string& name : names) alone[name] = summary(crlscan::gitHints(*git, sub + name));
        crlscan::finishGitAttributes(*git);
    }
    ASSERT_NE(alone["a.txt"], alone["b.txt"]);

    const std::vector<Case> cases = {
        {"out of byte order",
         {{"e.txt", "b.txt", "a.txt", "d.c", "c.bin"}},
         {"a.txt", "e.txt", "c.bin", "b.txt", "d.c"}},
        {"announced twice", {names, names}, {"a.txt", "b.txt", "c.bin", "d.c", "e.txt", "a.txt", "b.txt"}},
        {"asked twice and again once all were claimed",
         {names},
         {"a.txt", "a.txt", "b.txt", "c.bin", "d.c", "e.txt", "e.txt", "b.txt"}},
        {"some not announced", {{"b.txt", "d.c"}}, {"a.txt", "b.txt", "c.bin", "d.c", "e.txt"}},
        {"the same name twice in one announcement",
         {{"a.txt", "a.txt", "b.txt"}},
         {"a.txt", "a.txt", "b.txt"}},
    };
    for (const Case& test : cases) {
        const std::shared_ptr<crlscan::GitAttributes> git = crlscan::startGitAttributes();
        std::atomic<int> calledBack{0};
        int announcements = 0;
        for (const std::vector<std::string>& list : test.announced) {
            std::vector<std::string> paths;
            for (const std::string& name : list) paths.push_back(sub + name);
            // A name of another folder is none of this folder's.
            paths.push_back(top + "/a.txt");
            if (crlscan::announceToGit(*git, sub, paths, nullptr, [&calledBack] { ++calledBack; }))
                ++announcements;
        }
        EXPECT_EQ(announcements, static_cast<int>(test.announced.size())) << test.what;
        for (const std::string& name : test.asked)
            EXPECT_EQ(summary(crlscan::gitHints(*git, sub + name)), alone[name]) << test.what << ": " << name;
        crlscan::finishGitAttributes(*git);
        EXPECT_EQ(calledBack, announcements) << test.what;
    }
}

}  // namespace
