// SPDX-License-Identifier: BSD-2-Clause
// FIXED.TXT where the file system stands in the way: a FIFO with a reader that comes late or
// leaves early, and the views of an overlay mount, which show one file under two devices.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

// The reader of a FIFO, started `delay` after the run as `cat FIXED.TXT` typed a moment later
// would be. It takes `keep` bytes and leaves, or everything up to the end when `keep` is 0.
struct FifoReader {
    std::thread thread;
    std::string received;
    bool opened = false;

    void start(const std::string& fifo, std::chrono::milliseconds delay, std::size_t keep) {
        thread = std::thread([this, fifo, delay, keep] {
            std::this_thread::sleep_for(delay);
            // Not blocking in the open: with no writer there (the run gone) the read ends at once.
            const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return;
            opened = true;
            fcntl(fd, F_SETFL, 0);
            char chunk[4096];
            for (;;) {
                const std::size_t ask =
                    keep == 0 ? sizeof chunk : std::min(sizeof chunk, keep - received.size());
                if (ask == 0) break;
                const ssize_t got = read(fd, chunk, ask);
                if (got <= 0) break;
                received.append(chunk, static_cast<std::size_t>(got));
            }
            close(fd);
        });
    }
};

struct FifoRun {
    RunResult result;
    std::string received;
    std::chrono::steady_clock::duration took{};
};

FifoRun runIntoFifo(const std::string& input, std::chrono::milliseconds readerDelay, std::size_t keep) {
    const RunFolder scoped;
    const std::string& folder = scoped.path;
    writeFile(folder + "/in.txt", input);
    EXPECT_EQ(mkfifo((folder + "/FIXED.TXT").c_str(), 0600), 0);
    FifoReader reader;
    reader.start(folder + "/FIXED.TXT", readerDelay, keep);
    FifoRun run;
    const auto started = std::chrono::steady_clock::now();
    run.result = runProgram({.args = {"in.txt", "/f"}, .folder = folder, .timeoutSeconds = 20});
    run.took = std::chrono::steady_clock::now() - started;
    reader.thread.join();
    EXPECT_TRUE(reader.opened);
    run.received = reader.received;
    return run;
}

const char* const noFifoUnderWine =
    "Windows has no FIFOs: Wine opens one for a Windows program as it likes (read and write at once)";

TEST(FifoCopy, AReaderThatComesLateGetsTheWholeCopy) {
    SKIP_UNDER_WINE(noFifoUnderWine);
    // Larger than a pipe holds and smaller than one block.
    for (const std::string& input : {crlfLines(300000, 'a') + "\x01", crlfLines(500, 'b') + "\x01"}) {
        const FifoRun run = runIntoFifo(input, std::chrono::milliseconds(1000), 0);
        EXPECT_EQ(run.received.size(), input.size() - 1);
        EXPECT_TRUE(run.received == input.substr(0, input.size() - 1));
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.result.exitStatus, 0) << input.size();
    }
}

TEST(FifoCopy, AReaderThatLeavesEarlyIsARefusedWrite) {
    SKIP_UNDER_WINE(noFifoUnderWine);
    const std::string refused = "write refused by the system";
    for (const std::string& input : {crlfLines(300000, 'a'), crlfLines(1000, 'b')}) {
        const FifoRun run = runIntoFifo(input, std::chrono::milliseconds(1000), 100);
        EXPECT_EQ(run.received, input.substr(0, 100));
        // A large copy meets the missing reader on a block, a small one at the close.
        const bool whenWriting = run.result.err == failureReport("6424", "WRITE", "FIXED.TXT", refused);
        const bool whenClosing = run.result.err == failureReport("6424", "CLOSE", "FIXED.TXT", refused);
        EXPECT_TRUE(whenWriting || whenClosing) << input.size() << ": " << run.result.err;
        if (input.size() < 1024) {
            EXPECT_TRUE(whenClosing);
        }
        EXPECT_EQ(run.result.exitStatus, 1) << input.size();
        EXPECT_LT(run.took, std::chrono::seconds(10)) << input.size();
    }
}

// An overlay mount made for a test, with its lower layer on a file system of its own when asked
// (so that xino has layers to tell apart), unmounted and removed at the end.
class Overlay {
public:
    explicit Overlay(bool lowerOnItsOwn) : root_(makeRunFolder()) {
        for (const char* part : {"lower", "upper", "work", "merged"})
            fs::create_directory(root_ + "/" + part);
        if (lowerOnItsOwn) {
            if (mount("tmpfs", lower().c_str(), "tmpfs", 0, "size=4m") != 0) {
                failure_ = "cannot mount a tmpfs for the lower layer: " + std::string(std::strerror(errno));
                return;
            }
            lowerMounted_ = true;
        }
    }
    ~Overlay() {
        if (mounted_) umount2(merged().c_str(), MNT_DETACH);
        if (lowerMounted_) umount2(lower().c_str(), MNT_DETACH);
        fs::remove_all(root_);
    }
    // Mounts once the layers hold their files; false (and why()) when this system cannot.
    bool mountNow(bool xino) {
        if (!failure_.empty()) return false;
        std::string options = "lowerdir=" + lower() + ",upperdir=" + upper() + ",workdir=" + root_ + "/work";
        if (xino) options += ",xino=on";
        if (mount("overlay", merged().c_str(), "overlay", 0, options.c_str()) != 0) {
            failure_ = "mount -t overlay -o " + options + " refused: " + std::strerror(errno);
            return false;
        }
        mounted_ = true;
        return true;
    }
    const std::string& why() const { return failure_; }
    std::string lower() const { return root_ + "/lower"; }
    std::string upper() const { return root_ + "/upper"; }
    std::string merged() const { return root_ + "/merged"; }

private:
    std::string root_;
    std::string failure_;
    bool lowerMounted_ = false;
    bool mounted_ = false;
};

#define SKIP_UNLESS_OVERLAY_POSSIBLE()                                                               \
    do {                                                                                             \
        SKIP_UNDER_WINE(                                                                             \
            "the overlay rule is the Linux build's; Wine gives a Windows program its own file ids"); \
        if (geteuid() != 0)                                                                          \
            GTEST_SKIP() << "mounting an overlay needs root; this runs as uid " << geteuid();        \
    } while (false)

#define MOUNT_OR_SKIP(overlay, xino)                                    \
    do {                                                                \
        if (!(overlay).mountNow(xino)) GTEST_SKIP() << (overlay).why(); \
    } while (false)

const std::string crlfInput = [] {
    std::string text;
    for (int i = 1; i <= 300; ++i) text += "line " + std::to_string(1000 + i) + "\r\n";
    return text;
}();

// The input named through the merged view, the run in the layer that holds the same file: the
// merged view shows another device, and with xino another inode number too.
TEST(OverlayViews, TheInputThroughTheMergedViewIsNeverCutThroughItsLayer) {
    SKIP_UNLESS_OVERLAY_POSSIBLE();
    struct Case {
        const char* what;
        bool xino;
        bool lowerOnItsOwn;
        bool inLower;  // the file lies in the lower layer (else in the upper one)
    };
    const Case cases[] = {
        {"upper, no xino", false, false, false},
        {"lower, no xino", false, false, true},
        {"upper, xino", true, true, false},
        {"lower, xino", true, true, true},
    };
    for (const Case& c : cases) {
        Overlay overlay(c.lowerOnItsOwn);
        const std::string layer = c.inLower ? overlay.lower() : overlay.upper();
        writeFile(layer + "/FIXED.TXT", crlfInput);
        MOUNT_OR_SKIP(overlay, c.xino);
        const RunResult r =
            runProgram({.args = {"../merged/FIXED.TXT", "/f"}, .folder = layer, .timeoutSeconds = 20});
        EXPECT_EQ(r.out, announcement("../merged/FIXED.TXT") + crlf + crlf + cannotOpen) << c.what;
        EXPECT_EQ(readFile(overlay.merged() + "/FIXED.TXT"), crlfInput) << c.what;
        EXPECT_EQ(readFile(layer + "/FIXED.TXT"), crlfInput) << c.what;
        EXPECT_EQ(r.exitStatus, 0) << c.what;
    }
}

// Two links of one file in the lower layer, the run in the merged view: an open that could write
// would copy FIXED.TXT up, part the links and let the run write over the input's other name.
TEST(OverlayViews, AnAliasInTheLowerLayerIsRefusedBeforeItIsCopiedUp) {
    SKIP_UNLESS_OVERLAY_POSSIBLE();
    for (const bool xino : {false, true}) {
        Overlay overlay(xino);
        writeFile(overlay.lower() + "/in.txt", crlfInput + "\x01");
        fs::create_hard_link(overlay.lower() + "/in.txt", overlay.lower() + "/FIXED.TXT");
        MOUNT_OR_SKIP(overlay, xino);
        const RunResult r =
            runProgram({.args = {"in.txt", "/f"}, .folder = overlay.merged(), .timeoutSeconds = 20});
        EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf + cannotOpen) << "xino " << xino;
        EXPECT_FALSE(fs::exists(overlay.upper() + "/FIXED.TXT")) << "copied up, xino " << xino;
        EXPECT_EQ(readFile(overlay.merged() + "/FIXED.TXT"), crlfInput + "\x01") << "xino " << xino;
        EXPECT_EQ(r.exitStatus, 0);
    }
}

// Ordinary files on an overlay are checked and copied as anywhere else.
TEST(OverlayViews, AnInputBesideItsCopyOnAnOverlayIsCopied) {
    SKIP_UNLESS_OVERLAY_POSSIBLE();
    for (const bool xino : {false, true}) {
        Overlay overlay(xino);
        writeFile(overlay.lower() + "/in.txt", crlfInput + "\x01");
        writeFile(overlay.lower() + "/FIXED.TXT", "old");
        MOUNT_OR_SKIP(overlay, xino);
        const RunResult r =
            runProgram({.args = {"in.txt", "/f"}, .folder = overlay.merged(), .timeoutSeconds = 20});
        EXPECT_EQ(r.out,
                  announcement("in.txt") + crlf + crlf + "Char(  1) at position      3301" + crlf + normalEnd)
            << "xino " << xino;
        EXPECT_EQ(readFile(overlay.merged() + "/FIXED.TXT"), crlfInput) << "xino " << xino;
        EXPECT_EQ(readFile(overlay.lower() + "/FIXED.TXT"), "old") << "xino " << xino;
    }
}

}  // namespace
