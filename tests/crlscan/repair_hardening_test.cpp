// SPDX-License-Identifier: BSD-2-Clause
// The in-place repair against what the folder and other programs do meanwhile: a folder's
// default access list, a writer holding the file open, an append-only folder, a sparse file, a
// deadly signal part-way. The probe holds the rewrite at a known point while the test acts.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crlscan/repair/replace.h"
#include "tests/crlscan/lineend_checks.h"
#include "tests/crlscan/repair_named.h"
#include "tests/harness/harness.h"

using namespace engine;
using namespace crlscan;

namespace fs = std::filesystem;

namespace {

using lineendchecks::defaultTable;
using lineendchecks::repairedText;

constexpr uid_t nobody = 65534;

// A fresh folder, everyone allowed through it, removed afterwards.
struct Folder : RunFolder {
    Folder() { chmod(path.c_str(), 0755); }
};

// The one name in the folder that is not `name`: the temporary file beside it.
std::string temporaryBeside(const std::string& folder, const std::string& name) {
    for (const std::string& other : namesIn(folder))
        if (other != name) return folder + "/" + other;
    return {};
}

// Standard output of a shell command, and whether it exited 0.
std::pair<std::string, bool> shell(const std::string& command) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {"cannot start: " + command, false};
    std::string out;
    char buffer[4096];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    return {out, pclose(pipe) == 0};
}

// What an open for reading by user nobody gets: 0, or its errno. Root alone can become nobody.
int openAsNobody(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0) {
            _exit(255);
        }
        _exit(open(path.c_str(), O_RDONLY) >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The probe started with a pipe on each standard stream, held at a known point.
struct HeldProbe {
    pid_t pid = -1;
    int input = -1;  // closed to let it go on
    int output = -1;
    int errors = -1;
};

enum class RunAs : std::uint8_t { ThisUser, Nobody };

HeldProbe startProbe(std::vector<std::string> args, RunAs user = RunAs::ThisUser) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    // Before the fork: the copy takes a lock, which a child of a threaded parent must not.
    args.insert(args.begin(), user == RunAs::Nobody ? reachableCopy(REPAIR_PROBE) : REPAIR_PROBE);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (user == RunAs::Nobody && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                                      setresuid(nobody, nobody, nobody) != 0)) {
            _exit(126);
        }
        std::vector<char*> argv;
        for (std::string& word : args) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    return {child, in[1], out[0], err[0]};
}

std::string readUntilEnd(int fd, const std::string& stop = {}) {
    std::string text;
    char byte = 0;
    while ((stop.empty() || text.find(stop) == std::string::npos) && read(fd, &byte, 1) == 1) text += byte;
    return text;
}

// Whether it reached its point; false if it ended first.
bool waitUntilHeld(const HeldProbe& probe) {
    return readUntilEnd(probe.output, "held\n") == "held\n";
}

struct Ended {
    int status = 0;
    std::string out;
    std::string err;
};

Ended letGo(HeldProbe& probe) {
    close(probe.input);
    Ended ended;
    ended.out = readUntilEnd(probe.output);
    ended.err = readUntilEnd(probe.errors);
    close(probe.output);
    close(probe.errors);
    waitpid(probe.pid, &ended.status, 0);
    return ended;
}

// The folder's append-only flag (chattr +a); false with errno where the file system has none.
bool setAppendOnly(const std::string& folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const int error = errno;
    if (fd >= 0) close(fd);
    errno = error;
    return done;
}

// A folder whose default access list gives nobody everything, and a 0640 file in it.
struct DefaultAclFolder : Folder {
    std::string file = *this / "d/f.txt";
    bool made = false;
    DefaultAclFolder() {
        fs::create_directory(*this / "d");
        chmod((*this / "d").c_str(), 0755);
        writeFile(file, "a\nb\n");
        chmod(file.c_str(), 0640);
        made = shell("setfacl -d -m u:nobody:rwx '" + *this / "d'").second;
    }
};

void requireSetfacl() {
    ASSERT_TRUE(shell("command -v setfacl getfacl").second) << "setfacl and getfacl: Debian's acl package";
}

TEST(RepairHardening, AFolderDefaultAccessListLetsNobodyIntoTheRewrittenFile) {
    requireSetfacl();
    const DefaultAclFolder folder;
    if (!folder.made) GTEST_SKIP() << "no access control lists on " << folder.path;
    const ReplaceResult result =
        replaceNamed(folder.file, FixPolicy::Crlf, defaultTable(), HardLinks::Refuse);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(readFile(folder.file), "a\r\nb\r\n");
    const auto [acl, read] = shell("getfacl -cp '" + folder.file + "'");
    EXPECT_TRUE(read) << acl;
    EXPECT_EQ(acl, "user::rw-\ngroup::r--\nother::---\n\n");
    struct stat after {};
    ASSERT_EQ(stat(folder.file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (geteuid() == 0) {
        EXPECT_EQ(openAsNobody(folder.file), EACCES);
    }
}

TEST(RepairHardening, AnAccessListOfTheFileIsKeptExactlyWhateverTheFolderDefaultGives) {
    requireSetfacl();
    const DefaultAclFolder folder;
    if (!folder.made) GTEST_SKIP() << "no access control lists on " << folder.path;
    ASSERT_TRUE(shell("setfacl -m u:daemon:r '" + folder.file + "'").second);
    const std::string before = shell("getfacl -cp '" + folder.file + "'").first;
    const ReplaceResult result =
        replaceNamed(folder.file, FixPolicy::Crlf, defaultTable(), HardLinks::Refuse);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(shell("getfacl -cp '" + folder.file + "'").first, before);
    EXPECT_EQ(before.find("nobody"), std::string::npos);
}

TEST(RepairHardening, TheTemporaryFileGrantsNothingMoreThanTheOldFileAtAnyPoint) {
    requireSetfacl();
    // Held once the temporary file exists (before its first byte) and after its first block.
    for (const char* point : {"created", "block"}) {
        const DefaultAclFolder folder;
        if (!folder.made) GTEST_SKIP() << "no access control lists on " << folder.path;
        std::string text(600 * 1024, 'x');
        for (std::size_t at = 0; at < text.size(); at += 70) text[at] = '\n';
        writeFile(folder.file, text);
        HeldProbe probe = startProbe({"crlf", folder.file, std::string("hold=") + point});
        ASSERT_TRUE(waitUntilHeld(probe)) << point;
        const std::string temp = temporaryBeside(folder / "d", "f.txt");
        struct stat info {};
        EXPECT_EQ(stat(temp.c_str(), &info), 0) << point;
        const std::string acl = shell("getfacl -cp '" + temp + "'").first;
        const int nobodyOpens = geteuid() == 0 ? openAsNobody(temp) : EACCES;
        const Ended ended = letGo(probe);
        EXPECT_EQ(ended.err, "") << point;
        EXPECT_EQ(ended.out, "changed\n") << point;
        const bool created = std::string(point) == "created";
        EXPECT_EQ(info.st_mode & 07777, created ? 0u : 0640u) << point;
        // Just made, the folder's default entries are there but masked off; then they are gone.
        const bool masked = acl.find("mask::---\n") != std::string::npos;
        EXPECT_TRUE(acl.find("nobody") == std::string::npos || (created && masked)) << point << ":\n" << acl;
        EXPECT_EQ(nobodyOpens, EACCES) << point;
    }
}

TEST(RepairHardening, AFileAnotherProgramHasOpenForWritingIsNotRewritten) {
    // Its later writes would go to the replaced file; the lease attempt tells it is open so.
    const Folder folder;
    const std::string path = folder / "f.txt";
    writeFile(path, "a\nb\n");
    const int writer = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    HeldProbe probe = startProbe({"crlf", path});
    const Ended ended = letGo(probe);
    EXPECT_EQ(write(writer, "added\n", 6), 6);
    close(writer);
    EXPECT_EQ(ended.err, "repair_probe: " + path + ": open for writing by another program; not rewritten\n");
    EXPECT_EQ(WEXITSTATUS(ended.status), 2);
    EXPECT_EQ(readFile(path), "a\nb\nadded\n");
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"f.txt"});
}

TEST(RepairHardening, WithoutALeaseAWriterThatKeptTheFileOpenIsKeptOrReported) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the repair as a user who may not lease root's file";
    struct Case {
        const char* point;    // where the rewrite is held while the writer writes
        std::string err;      // after "repair_probe: PATH: "
        std::string content;  // the file afterwards
    };
    const Case cases[] = {
        // Before the rename: given up, the writer's line kept.
        {"block", "changed while being repaired; not rewritten\n", "a\nb\nadded\n"},
        // After the rename the line went to the old file: the new one stays, and the loss is told.
        {"moved",
         "rewritten, but another program changed the old file meanwhile: its change is not in the new file\n",
         "a\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        const Folder folder;
        chmod(folder.path.c_str(), 0777);
        const std::string path = folder / "f.txt";
        writeFile(path, "a\nb\n");
        chmod(path.c_str(), 0666);  // root's: nobody may write it but not lease it
        const int writer = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        HeldProbe probe = startProbe({"crlf", path, std::string("hold=") + c.point}, RunAs::Nobody);
        ASSERT_TRUE(waitUntilHeld(probe)) << c.point;
        EXPECT_EQ(write(writer, "added\n", 6), 6);
        close(writer);
        const Ended ended = letGo(probe);
        EXPECT_EQ(ended.err, "repair_probe: " + path + ": " + c.err) << c.point;
        EXPECT_EQ(WEXITSTATUS(ended.status), 2) << c.point;
        EXPECT_EQ(readFile(path), c.content) << c.point;
        EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"f.txt"}) << c.point;
    }
}

TEST(RepairHardening, AWriterOpeningTheFileMidwayIsHeldOffAndTheRewriteGivenUp) {
    const Folder folder;
    const std::string path = folder / "f.txt";
    std::string text(600 * 1024, 'x');
    for (std::size_t at = 0; at < text.size(); at += 70) text[at] = '\n';
    writeFile(path, text);
    HeldProbe probe = startProbe({"crlf", path, "hold=block"});
    ASSERT_TRUE(waitUntilHeld(probe));
    // The rewrite's read lease holds a writer's open up; asked not to wait, the open says so,
    // and the lease is broken all the same.
    EXPECT_EQ(open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    const Ended ended = letGo(probe);
    EXPECT_EQ(ended.err, "repair_probe: " + path + ": changed while being repaired; not rewritten\n");
    EXPECT_EQ(WEXITSTATUS(ended.status), 2);
    const int writer = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    EXPECT_EQ(write(writer, "added\n", 6), 6);
    close(writer);
    EXPECT_TRUE(readFile(path) == text + "added\n");
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"f.txt"});
}

TEST(RepairHardening, AnAppendOnlyFolderIsRefusedBeforeATemporaryFileIsMade) {
    const Folder folder;
    const std::string path = folder / "z.txt";
    writeFile(path, "a\nb\n");
    if (!setAppendOnly(folder.path, true)) {
        GTEST_SKIP() << "cannot make a folder append-only here (" << std::strerror(errno) << ")";
    }
    const ReplaceResult result = replaceNamed(path, FixPolicy::Crlf, defaultTable(), HardLinks::Refuse);
    const std::vector<std::string> names = namesIn(folder.path);
    setAppendOnly(folder.path, false);
    EXPECT_EQ(result.error, "cannot replace the file: Operation not permitted (its folder is append-only)");
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(names, std::vector<std::string>{"z.txt"});
    EXPECT_EQ(readFile(path), "a\nb\n");
}

TEST(RepairHardening, ATemporaryFileThatCannotBeRemovedIsNamed) {
    const Folder folder;
    const std::string path = folder / "z.txt";
    writeFile(path, "a\nb\n");
    // Made append-only once the temporary file exists: neither the rename nor the removal can be.
    HeldProbe probe = startProbe({"crlf", path, "hold=created"});
    ASSERT_TRUE(waitUntilHeld(probe));
    const std::string temp = temporaryBeside(folder.path, "z.txt");
    const bool set = setAppendOnly(folder.path, true);
    const int error = errno;
    const Ended ended = letGo(probe);
    setAppendOnly(folder.path, false);
    if (!set) GTEST_SKIP() << "cannot make a folder append-only here (" << std::strerror(error) << ")";
    EXPECT_EQ(ended.err,
              "repair_probe: " + path +
                  ": cannot replace the file: Operation not permitted; cannot remove the temporary "
                  "file " +
                  temp + ": Operation not permitted\n");
    EXPECT_EQ(WEXITSTATUS(ended.status), 2);
    EXPECT_EQ(readFile(path), "a\nb\n");
    EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{fs::path(temp).filename(), "z.txt"}));
}

// The bytes a sparse file holds: zeros but at `data`, each a (position, bytes) pair.
std::string sparseText(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& data) {
    std::string text(size, '\0');
    for (const auto& [at, bytes] : data) text.replace(at, bytes.size(), bytes);
    return text;
}

void writeSparse(const std::string& path, std::size_t size,
                 const std::vector<std::pair<std::size_t, std::string>>& data) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const auto& [at, bytes] : data)
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
                  static_cast<ssize_t>(bytes.size()));
    close(fd);
}

std::string lines(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "line\n";
    return text;
}

TEST(RepairHardening, ASparseFileKeepsItsHoles) {
    // 1 GiB holding 16 KiB of text: what is stored stays about what it was.
    const Folder folder;
    const std::string path = folder / "sparse.txt";
    constexpr std::size_t gib = std::size_t{1} << 30;
    writeSparse(path, gib, {{gib / 2, lines(16 * 1024)}});
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    if (before.st_blocks * 512 > 1024 * 1024) GTEST_SKIP() << "the file system here stores no holes";
    const ReplaceResult result = replaceNamed(path, FixPolicy::Crlf, defaultTable(), HardLinks::Refuse);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.changed);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, static_cast<off_t>(gib + 16 * 1024 / 5 + 1));
    // Twice the bytes at most (each LF got its CR) and a block on each side of every hole.
    EXPECT_LE(after.st_blocks, before.st_blocks * 2 + 32) << before.st_blocks;
}

TEST(RepairHardening, ASparseFileIsRepairedExactlyAroundItsHoles) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    const std::vector<std::pair<std::size_t, std::string>> data = {
        {0, "starts\n"},                 // data first, then a hole
        {mib - 1, "\r"},                 // a CR whose LF is owed at a hole's start
        {2 * mib + 4095, "\nx\r\nz\n"},  // a block's last byte, then the next block
        {3 * mib, lines(300 * 1024)},    // more than a read block of data
        {5 * mib, "ends with a CR\r"},   // and a hole to the end
    };
    for (const FixPolicy policy : {FixPolicy::Crlf, FixPolicy::Lf, FixPolicy::Any, FixPolicy::Crlfix}) {
        const Folder folder;
        const std::string path = folder / "sparse.txt";
        writeSparse(path, 8 * mib, data);
        const ReplaceResult result = replaceNamed(path, policy, defaultTable(), HardLinks::Refuse);
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(readFile(path) == repairedText(policy, sparseText(8 * mib, data)))
            << static_cast<int>(policy);
    }
}

TEST(RepairHardening, ASignalPartWayThroughALargeRewriteLeavesNoTemporaryFile) {
    std::string text(8 * 1024 * 1024, 'x');
    for (std::size_t at = 0; at < text.size(); at += 73) text[at] = '\n';
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const Folder folder;
        const std::string path = folder / "big.txt";
        writeFile(path, text);
        HeldProbe probe = startProbe({"crlf", path, "hold=block"});
        ASSERT_TRUE(waitUntilHeld(probe)) << strsignal(signal);
        const std::string temp = temporaryBeside(folder.path, "big.txt");
        struct stat info {};
        EXPECT_EQ(stat(temp.c_str(), &info), 0) << strsignal(signal);
        EXPECT_GT(info.st_size, 0) << strsignal(signal);  // part-way: a block written, more to come
        kill(probe.pid, signal);
        const Ended ended = letGo(probe);
        EXPECT_TRUE(WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == signal) << strsignal(signal);
        EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"big.txt"}) << strsignal(signal);
        EXPECT_TRUE(readFile(path) == text) << strsignal(signal);
    }
}

}  // namespace
