// SPDX-License-Identifier: BSD-2-Clause
// What the walk announces of a folder, asked in every way the workers may ask it: names out of
// byte order, a folder announced twice, a file asked twice or before its answer came, a name of
// another folder among them, with many names waiting before them or none. Each file gets the
// answer it gets when asked alone, and each announcement that says it will be called back is,
// once. Folders given to a second check-attr, started while the first has many names waiting,
// get their own answers too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "crlscan/rules/gitattributes.h"
#include "tests/crlscan/hints_line.h"
#include "tests/harness/harness.h"

namespace {

namespace fs = std::filesystem;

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
    // Names waiting before these, or none: the answers called back, or waited for one by one.
    std::vector<std::string> before;
    for (int at = 0; at < 200; ++at) before.push_back(top + "/many/" + std::to_string(at) + ".txt");
    for (const bool backlog : {false, true}) {
        for (const Case& test : cases) {
            const std::shared_ptr<crlscan::GitAttributes> git = crlscan::startGitAttributes();
            if (backlog) (void)crlscan::announceToGit(*git, top + "/many/", before);
            std::atomic<int> calledBack{0};
            int callsDue = 0;
            for (const std::vector<std::string>& list : test.announced) {
                std::vector<std::string> paths;
                for (const std::string& name : list) paths.push_back(sub + name);
                // A name of another folder is none of this folder's.
                paths.push_back(top + "/a.txt");
                if (crlscan::announceToGit(*git, sub, paths, nullptr, [&calledBack] { ++calledBack; }))
                    ++callsDue;
            }
            for (const std::string& name : test.asked)
                EXPECT_EQ(summary(crlscan::gitHints(*git, sub + name)), alone[name])
                    << test.what << ": " << name;
            crlscan::finishGitAttributes(*git);
            EXPECT_EQ(calledBack, callsDue) << test.what;
        }
    }
}

// PATH with `folder` first while it lives: crlscan runs git from PATH.
struct PathFirst {
    std::string saved;
    explicit PathFirst(const std::string& folder) {
        const char* const path = std::getenv("PATH");
        saved = path != nullptr ? path : "/usr/bin:/bin";
        setenv("PATH", (folder + ":" + saved).c_str(), 1);
    }
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;
    ~PathFirst() { setenv("PATH", saved.c_str(), 1); }
};

// The first check-attr waits, answering nothing, until a second has started (on a FIFO made
// here), so that its names pile up; a third goes on at once. The real git does the rest.
TEST(GitAttributesBatches, FoldersGivenToASecondProcessGetTheirOwnAnswers) {
    SKIP_UNDER_WINE("a git made of bash");
    const RunFolder run;
    const std::string top = run / "repo";
    fs::create_directories(top);
    ASSERT_EQ(std::system(("cd '" + top + "' && git init -q . >/dev/null 2>&1").c_str()), 0);
    std::ofstream(top + "/.gitattributes") << "*.lf eol=lf\n*.bin binary\n";
    constexpr std::size_t folders = 6;
    constexpr std::size_t perFolder = 200;  // two folders' names are more than a git is given alone
    const char* const kinds[] = {".lf", ".bin", ".c"};
    std::vector<std::vector<std::string>> paths(folders);
    for (std::size_t at = 0; at < folders; ++at) {
        fs::create_directories(top + "/d" + std::to_string(at));
        for (std::size_t file = 0; file < perFolder; ++file) {
            paths[at].push_back(top + "/d" + std::to_string(at) + "/" + std::to_string(file) +
                                kinds[file % 3]);
            std::ofstream(paths[at].back()) << "x\n";
        }
    }
    std::map<std::string, std::string> alone;
    {
        const std::shared_ptr<crlscan::GitAttributes> git = crlscan::startGitAttributes();
        for (const std::vector<std::string>& folder : paths) {
            for (const std::string& path : folder) alone[path] = summary(crlscan::gitHints(*git, path));
        }
        crlscan::finishGitAttributes(*git);
    }
    ASSERT_NE(alone[paths[0][0]], alone[paths[0][1]]);

    const std::string bin = run / "bin";
    fs::create_directories(bin);
    ASSERT_EQ(mkfifo((run / "go").c_str(), 0600), 0);
    const std::string held = run.path;
    std::ofstream(bin + "/git") << "#!/bin/bash\n"
                                   "for word in \"$@\"; do\n"
                                   "  if [ \"$word\" = check-attr ]; then\n"
                                   "    if mkdir '" +
                                       held + "/first' 2>/dev/null; then read -r _ < '" + held +
                                       "/go'\n"
                                       "    elif mkdir '" +
                                       held + "/second' 2>/dev/null; then echo go > '" + held +
                                       "/go'\n"
                                       "    fi\n"
                                       "    echo started >> '" +
                                       held +
                                       "/check-attr.log'\n"
                                       "  fi\n"
                                       "done\n"
                                       "PATH=${PATH#*:} exec git \"$@\"\n";
    ASSERT_EQ(chmod((bin + "/git").c_str(), 0755), 0);
    const PathFirst wrapped(bin);
    const std::shared_ptr<crlscan::GitAttributes> git = crlscan::startGitAttributes();
    for (std::size_t at = 0; at < folders; ++at) {
        (void)crlscan::announceToGit(*git, top + "/d" + std::to_string(at) + "/", paths[at]);
    }
    for (const std::vector<std::string>& folder : paths) {
        for (const std::string& path : folder)
            EXPECT_EQ(summary(crlscan::gitHints(*git, path)), alone[path]) << path;
    }
    crlscan::finishGitAttributes(*git);
    std::ifstream log(run / "check-attr.log");
    int started = 0;
    for (std::string line; std::getline(log, line);) ++started;
    EXPECT_GE(started, 2);
}

}  // namespace
