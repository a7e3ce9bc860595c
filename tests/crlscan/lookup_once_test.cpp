// SPDX-License-Identifier: BSD-2-Clause
// crlscan looks each name up once: a file or folder swapped behind a name while the run is held
// at a known point (its standard output a pipe this test stops reading) leads nowhere outside
// the tree, to no rewrite of another file and to no hang; a tree deeper than PATH_MAX is
// checked to its bottom; a FIFO named on the command line is still read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/crlscan/crlscan_harness.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder, removed with everything below it however deep (rm walks by descriptors).
struct Scratch {
    std::string path = makeRunFolder();
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
};

// crlscan running in `folder`, its standard output a pipe read only when the test says.
struct Running {
    pid_t pid = -1;
    int out = -1;
    std::string errFile;
};

struct Finished {
    std::string out;
    std::string err;
    int status = -1;
    bool timedOut = false;
};

// `openFiles`: the most descriptors the run may have open, when not 0.
Running start(const std::string& folder, const std::vector<std::string>& args, rlim_t openFiles = 0) {
    int pipeEnds[2];
    EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    Running running{-1, pipeEnds[0], folder + "/../" + fs::path(folder).filename().string() + ".err"};
    // Each line end its own line, so that a file's lines come out while it is read.
    std::vector<std::string> words{crlscanPath(), "--each-line-end"};
    words.insert(words.end(), args.begin(), args.end());
    running.pid = fork();
    if (running.pid == 0) {
        const int err = open(running.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const rlimit limit{openFiles, openFiles};
        if (openFiles != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        if (chdir(folder.c_str()) != 0 || err < 0 || dup2(pipeEnds[1], 1) != 1 || dup2(err, 2) != 2)
            _exit(126);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    return running;
}

// Reads until `count` bytes came: the run is then at work on its output and held by the pipe.
std::string readAtLeast(Running& running, std::size_t count) {
    std::string got;
    char block[4096];
    while (got.size() < count) {
        const ssize_t n = read(running.out, block, sizeof block);
        if (n <= 0) break;
        got.append(block, static_cast<std::size_t>(n));
    }
    return got;
}

// The rest of the output and the exit status; a run still going after `seconds` is killed.
Finished finish(Running& running, std::string out, int seconds = 60) {
    Finished finished;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char block[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{running.out, POLLIN, 0};
        if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) == 0) {
            kill(running.pid, SIGKILL);
            finished.timedOut = true;
            break;
        }
        const ssize_t n = read(running.out, block, sizeof block);
        if (n <= 0) break;
        out.append(block, static_cast<std::size_t>(n));
    }
    close(running.out);
    int status = 0;
    waitpid(running.pid, &status, 0);
    finished.out = std::move(out);
    finished.err = readFile(running.errFile);
    fs::remove(running.errFile);
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

Finished runIn(const std::string& folder, const std::vector<std::string>& args, rlim_t openFiles = 0) {
    Running running = start(folder, args, openFiles);
    return finish(running, {});
}

// Far more fault lines than a pipe holds: while the test does not read, the run cannot get
// past this file.
std::string manyLines() {
    std::string text;
    for (int line = 0; line < 100000; ++line) text += "x\n";
    return text;
}

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

TEST(LookupOnce, AFolderSwappedForALinkAfterItsParentWasListedIsNotFollowed) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    const std::vector<std::string> cases[] = {{"-r", "-j1", "T"}, {"-r", "-j1", "--fix", "T"}};
    for (const std::vector<std::string>& args : cases) {
        const Scratch scratch;
        const std::string& at = scratch.path;
        fs::create_directories(at + "/T/a");
        fs::create_directories(at + "/T/b");
        fs::create_directories(at + "/outside");
        writeFile(at + "/T/a/f.txt", manyLines());
        writeFile(at + "/T/b/x.txt", "b\n");
        writeFile(at + "/outside/secret.txt", "s\n");
        const ino_t secret = inodeOf(at + "/outside/secret.txt");
        Running running = start(at, args);
        // T and T/a are listed, T/a/f.txt is being checked: now T/b leads outside the tree.
        std::string out = readAtLeast(running, 1);
        fs::rename(at + "/T/b", at + "/b.old");
        fs::create_directory_symlink(at + "/outside", at + "/T/b");
        const Finished finished = finish(running, std::move(out));
        EXPECT_FALSE(finished.timedOut);
        EXPECT_EQ(finished.out.find("secret"), std::string::npos) << args.back();
        EXPECT_EQ(finished.err.find("secret"), std::string::npos) << finished.err;
        EXPECT_EQ(readFile(at + "/outside/secret.txt"), "s\n");
        EXPECT_EQ(inodeOf(at + "/outside/secret.txt"), secret);
        EXPECT_EQ(finished.status, 1) << finished.err;
    }
}

TEST(LookupOnce, AFileSwappedInAfterTheCheckIsNotRewritten) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    const std::string binary(
        "\x7f"
        "ELF\0\0\n\n\x01\n",
        10);
    // Named, and found by -r: either way the repair works on the file that was checked.
    const std::vector<std::string> cases[] = {{"-j1", "--fix", "T/A.txt"}, {"-r", "-j1", "--fix", "T"}};
    for (const std::vector<std::string>& args : cases) {
        const Scratch scratch;
        const std::string& at = scratch.path;
        fs::create_directories(at + "/T");
        writeFile(at + "/T/A.txt", manyLines());
        writeFile(at + "/B.bin", binary);
        Running running = start(at, args);
        std::string out = readAtLeast(running, 1);
        fs::rename(at + "/B.bin", at + "/T/A.txt");
        const Finished finished = finish(running, std::move(out));
        EXPECT_EQ(readFile(at + "/T/A.txt"), binary) << args.back();
        EXPECT_EQ(finished.err, "crlscan: T/A.txt: changed while being repaired; not rewritten\n");
        EXPECT_EQ(finished.status, 2);
        EXPECT_EQ(fs::directory_iterator(at + "/T")->path().filename(), "A.txt");  // no temporary file
    }
}

TEST(LookupOnce, AFileSwappedForAFifoAfterListingIsSkippedNotWaitedOn) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    const Scratch scratch;
    const std::string& at = scratch.path;
    fs::create_directories(at + "/T");
    writeFile(at + "/T/a.txt", manyLines());
    writeFile(at + "/T/b.txt", "b\n");
    Running running = start(at, {"-r", "-j1", "-v", "T"});
    std::string out = readAtLeast(running, 1);
    fs::remove(at + "/T/b.txt");
    ASSERT_EQ(mkfifo((at + "/T/b.txt").c_str(), 0644), 0);
    // The bound is the test's alone: crlscan itself must never wait for a writer here.
    const Finished finished = finish(running, std::move(out), 20);
    ASSERT_FALSE(finished.timedOut);
    EXPECT_EQ(finished.err, "crlscan: T/b.txt: not a regular file; skipped\n" + noGitAttributesLine());
    EXPECT_EQ(finished.status, 1);
}

// The walk looks at a listed name when it reads it from the list and hands it on; the file is
// opened once a job is free. Both jobs are held here on files whose lines fill a standard output
// nobody reads yet, while the walk goes on to the next name.
TEST(LookupOnce, AListedFileSwappedForALinkAfterListingIsNotFollowed) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    const Scratch scratch;
    const std::string& at = scratch.path;
    fs::create_directories(at + "/T");
    writeFile(at + "/T/a.txt", manyLines());
    writeFile(at + "/T/a2.txt", manyLines());
    writeFile(at + "/T/b.txt", "b\r\n");
    writeFile(at + "/secret.txt", "secret\n");
    writeFile(at + "/list", std::string("T/a.txt\0T/a2.txt\0T/b.txt\0", 25));
    Running running = start(at, {"-j2", "-v", "--files0-from=list"});
    std::string out = readAtLeast(running, 1);
    fs::remove(at + "/T/b.txt");
    fs::create_symlink("../secret.txt", at + "/T/b.txt");
    const Finished finished = finish(running, std::move(out));
    EXPECT_EQ(finished.out.find("T/b.txt"), std::string::npos);
    // Listed after the swap, it is skipped as a link; before it, as no regular file once opened.
    const std::string skipped = "crlscan: T/b.txt: not a regular file; skipped\n";
    EXPECT_TRUE(finished.err == noGitAttributesLine() || finished.err == skipped + noGitAttributesLine())
        << finished.err;
    EXPECT_EQ(finished.status, 1);
}

TEST(LookupOnce, AFifoFoundOrListedIsSkippedAndNamedWithVerbose) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-r", "-v", "T"}, "crlscan: T/p: not a regular file; skipped\n"},
        {{"-v", "--files0-from=list"}, "crlscan: T/p: not a regular file; skipped\n"},
        {{"-r", "T"}, ""},
    };
    for (const auto& one : cases) {
        const Scratch scratch;
        fs::create_directories(scratch.path + "/T");
        writeFile(scratch.path + "/T/a.txt", "a\r\n");
        writeFile(scratch.path + "/list", std::string("T/a.txt\0T/p\0", 12));
        ASSERT_EQ(mkfifo((scratch.path + "/T/p").c_str(), 0644), 0);
        Running running = start(scratch.path, one.args);
        const Finished finished = finish(running, {}, 20);  // no writer ever comes
        ASSERT_FALSE(finished.timedOut) << one.args.back();
        EXPECT_EQ(finished.out, "");
        // With -v, the run's folder outside git is said at its end.
        EXPECT_EQ(finished.err, one.err.empty() ? one.err : one.err + noGitAttributesLine());
        EXPECT_EQ(finished.status, 0);
    }
}

// `levels` folders named d, one in another, made by name relative to the one above, so that
// no path of that length is ever handed to the system; `file` at the bottom.
void makeDeepTree(const std::string& top, int levels, const std::string& file) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << level << ": " << std::strerror(errno);
        const int inner = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(fd = inner, 0);
    }
    const int out = openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(out, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(out);
    close(fd);
}

// The bottom file of makeDeepTree's tree, read by name relative to the folder above.
std::string readDeepFile(const std::string& top, int levels) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && fd >= 0; ++level) {
        const int inner = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = inner;
    }
    const int in = openat(fd, "f.txt", O_RDONLY | O_CLOEXEC);
    close(fd);
    std::string bytes(64, '\0');
    const ssize_t got = in < 0 ? -1 : read(in, bytes.data(), bytes.size());
    if (in >= 0) close(in);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

TEST(LookupOnce, ATreeDeeperThanPathMaxIsCheckedToItsBottom) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    constexpr int levels = 5000;
    std::string bottom = "D";
    for (int level = 0; level < levels; ++level) bottom += "/d";
    bottom += "/f.txt";
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        std::string repaired;
    } cases[] = {
        {{"-r", "-c", "D"}, bottom + ":1\n", "", "x\n"},
        {{"-r", "--fix", "D"},
         bottom + ":1:2: error: byte 10 (lf) not allowed\n",
         "crlscan: " + bottom + ": rewritten with CR LF line ends\n",
         "x\r\n"},
    };
    for (const auto& one : cases) {
        const Scratch scratch;
        fs::create_directory(scratch.path + "/D");
        makeDeepTree(scratch.path + "/D", levels, "x\n");
        // The walk keeps a bounded number of folders open, whatever the depth.
        const Finished finished = runIn(scratch.path, one.args, 64);
        // Compared whole, shown in part: a 10,000-byte name helps nobody read a failure.
        EXPECT_TRUE(finished.out == one.out)
            << finished.out.substr(finished.out.size() - std::min<std::size_t>(finished.out.size(), 60));
        EXPECT_TRUE(finished.err == one.err)
            << finished.err.substr(finished.err.size() - std::min<std::size_t>(finished.err.size(), 60));
        EXPECT_EQ(finished.status, 1);
        EXPECT_EQ(readDeepFile(scratch.path + "/D", levels), one.repaired);
    }
}

// `levels` folders named d, one in another, each with a z.txt holding `z`.
void makeChain(const std::string& top, int levels, const std::string& z) {
    std::string path = top;
    for (int level = 0; level < levels; ++level) {
        path += "/d";
        fs::create_directories(path);
        writeFile(path + "/z.txt", z);
    }
}

enum class Swap { ForALink, ForAnotherFolder };

TEST(LookupOnce, AFolderSwappedWhileItsDescriptorWasLetGoIsNotEnteredAgain) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    // Deeper than the descriptors the walk keeps, each level with a file still to check on the
    // way up: the walk must open the upper ones again, and finds one of them swapped, for a link
    // (not followed) or for another folder (not the one listed).
    constexpr int levels = 40;
    for (const Swap swap : {Swap::ForALink, Swap::ForAnotherFolder}) {
        const Scratch scratch;
        const std::string& at = scratch.path;
        makeChain(at + "/D", levels, "z\n");
        makeChain(at + "/outside", levels, "s\rx\n");
        std::string bottom = at + "/D";
        for (int level = 0; level < levels; ++level) bottom += "/d";
        writeFile(bottom + "/a.txt", manyLines());
        Running running = start(at, {"-r", "-j1", "D"});
        std::string out = readAtLeast(running, 1);
        fs::rename(at + "/D/d/d", at + "/moved");
        if (swap == Swap::ForALink) {
            fs::create_directory_symlink(at + "/outside/d", at + "/D/d/d");
        } else {
            fs::rename(at + "/outside/d", at + "/D/d/d");
        }
        const Finished finished = finish(running, std::move(out));
        EXPECT_EQ(finished.out.find("CR not followed"), std::string::npos);
        // The folders still open are finished from the tree as it was listed; the two at the
        // top are opened again; the ones between them, under the swapped name, are not.
        std::string expectedErr;
        for (int level = 9; level >= 2; --level) {
            std::string shown = "D";
            for (int d = 0; d < level; ++d) shown += "/d";
            expectedErr += "crlscan: " + shown + ": folder replaced during the walk\n";
        }
        EXPECT_EQ(finished.err, expectedErr);
        std::size_t zLines = 0;
        for (std::size_t found = finished.out.find("z.txt:"); found != std::string::npos;
             found = finished.out.find("z.txt:", found + 1))
            ++zLines;
        EXPECT_EQ(zLines, 1 + (levels - 9));
        EXPECT_EQ(finished.status, 2);
    }
}

// A writer that opens the FIFO only once crlscan has it open for reading: crlscan must wait
// for it rather than take the FIFO without a writer for an empty file.
pid_t writeOnceReaderIsThere(const std::string& fifo, const std::string& bytes) {
    const pid_t writer = fork();
    if (writer != 0) return writer;
    int fd = -1;
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO) {
        usleep(1000);  // ENXIO: no reader yet; each try is exact, the pause only spares the CPU
    }
    const bool written =
        fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    _exit(written ? 0 : 1);
}

TEST(LookupOnce, AFifoNamedOnTheCommandLineIsReadAndNotRewritten) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    const struct {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"p"}, "", 1},
        {{"--fix", "p"}, "crlscan: p: not a regular file; not rewritten\n", 2},
    };
    for (const auto& one : cases) {
        const Scratch scratch;
        ASSERT_EQ(mkfifo((scratch.path + "/p").c_str(), 0644), 0);
        Running running = start(scratch.path, one.args);
        const pid_t writer = writeOnceReaderIsThere(scratch.path + "/p", "x\ry\n");
        const Finished finished = finish(running, {}, 20);
        int status = 0;
        kill(writer, SIGKILL);  // still trying when crlscan took the FIFO for empty and left
        waitpid(writer, &status, 0);
        EXPECT_FALSE(finished.timedOut);
        EXPECT_EQ(finished.out,
                  "p:1:3: error: CR not followed by LF\np:1:4: error: byte 10 (lf) not allowed\n");
        EXPECT_EQ(finished.err, one.err);
        EXPECT_EQ(finished.status, one.status);
    }
}

TEST(LookupOnce, AProcessSubstitutionIsRead) {
    SKIP_UNDER_WINE(notUnderWine::posixWalk);
    RunRequest request;
    request.program = "/bin/bash";
    request.args = {"-c", "'" + crlscanPath() + "' -c -h <(printf 'a\\nb\\n')"};
    const RunResult result = runProgram(request);
    EXPECT_EQ(result.out, "2\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
