// SPDX-License-Identifier: BSD-2-Clause
// git's attributes asked from many threads at once: the folders of a work tree announced in any
// order, the deepest first, from several threads, each folder's files asked as soon as it is,
// give every file the answer it gets when asked alone, one file after another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "crlscan/rules/gitattributes.h"
#include "tests/crlscan/hints_line.h"
#include "tests/harness/harness.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
    std::vector<std::string> folders;                       // deepest first
    std::map<std::string, std::vector<std::string>> files;  // by folder, as the walk announces them
};

// A work tree of 3 levels of folders, some with a .gitattributes of their own, and one nested
// repository.
Tree makeTree(const std::string& top) {
    Tree tree;
    const auto run = [&](const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + top + "' && " + command + " >/dev/null 2>&1").c_str()), 0) << command;
    };
    fs::create_directories(top);
    run("git init -q .");
    std::ofstream(top + "/.gitattributes") << "*.txt eol=crlf\n*.bin binary\n*.c text\n";
    std::vector<std::string> folders = {top};
    for (int a = 0; a < 6; ++a) {
        const std::string one = top + "/d" + std::to_string(a);
        folders.push_back(one);
        for (int b = 0; b < 5; ++b) {
            const std::string two = one + "/e" + std::to_string(b);
            folders.push_back(two);
            for (int c = 0; c < 4; ++c) folders.push_back(two + "/f" + std::to_string(c));
        }
    }
    for (const std::string& folder : folders) {
        fs::create_directories(folder);
        for (const char* name : {"a.txt", "b.bin", "c.c", "d.h"}) {
            std::ofstream(folder + "/" + name) << "x\n";
            tree.files[folder].push_back(folder + "/" + name);
        }
    }
    std::ofstream(top + "/d1/.gitattributes") << "*.c eol=lf\n*.h -text\n";
    std::ofstream(top + "/d2/e3/.gitattributes") << "*.txt -text\n";
    run("git init -q d4/e2");  // a repository of its own, without these attributes
    tree.folders.assign(folders.rbegin(), folders.rend());
    return tree;
}

TEST(GitAttributesThreads, FoldersAnnouncedInAnyOrderFromManyThreadsGiveEachFileItsOwnAnswer) {
    const RunFolder run;
    const Tree tree = makeTree(run / "repo");
    std::map<std::string, std::string> alone;
    {
        const std::shared_ptr<crlscan::GitAttributes> git = crlscan::startGitAttributes();
        for (const auto& [folder, paths] : tree.files) {
            for (const std::string& path : paths) alone[path] = summary(crlscan::gitHints(*git, path));
        }
        crlscan::finishGitAttributes(*git);
    }
    ASSERT_NE(alone[run / "repo/a.txt"], alone[run / "repo/d2/e3/a.txt"]);
    ASSERT_NE(alone[run / "repo/c.c"], alone[run / "repo/d1/e0/c.c"]);

    const std::shared_ptr<crlscan::GitAttributes> git = crlscan::startGitAttributes();
    constexpr std::size_t threads = 8;
    std::vector<std::map<std::string, std::string>> together(threads);
    std::vector<std::thread> running;
    for (std::size_t thread = 0; thread < threads; ++thread) {
        running.emplace_back([&, thread] {
            for (std::size_t at = thread; at < tree.folders.size(); at += threads) {
                const std::vector<std::string>& paths = tree.files.at(tree.folders[at]);
                crlscan::announceToGit(*git, tree.folders[at] + "/", paths);
                for (const std::string& path : paths)
                    together[thread][path] = summary(crlscan::gitHints(*git, path));
            }
        });
    }
    for (std::thread& thread : running) thread.join();
    crlscan::finishGitAttributes(*git);
    std::size_t asked = 0;
    for (const std::map<std::string, std::string>& answers : together) {
        for (const auto& [path, answer] : answers) {
            EXPECT_EQ(answer, alone[path]) << path;
            ++asked;
        }
    }
    EXPECT_EQ(asked, alone.size());
}

}  // namespace
