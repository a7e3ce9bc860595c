// SPDX-License-Identifier: BSD-2-Clause
// Rewrites one file in place as crlscan --fix does, for the tests that must run it as another
// user, under a resource limit or in a process they kill.
//
//   repair_probe crlf|lf|any|crlfix PATH [allow-links] [raise=SIGNAL] [append-when-created]
//                [hold=created|block|moved] [held-open-until-refused]
//     prints "changed" or "unchanged"; on failure "repair_probe: PATH: reason" on standard
//     error and exit status 2. Once the temporary file exists, raise=SIGNAL (a number) raises
//     that signal, and append-when-created appends "added\n" to PATH as another program would
//     (or says on standard error that it could not). hold=POINT stops the rewrite there (once
//     the temporary file exists, after its first block, right after the rename), prints
//     "held\n" and goes on once standard input gives a byte or ends: the test acts meanwhile.
//     held-open-until-refused (Windows): once the temporary file exists, PATH is opened as a
//     program that only glances at it would (every sharing, no access), and closed when the
//     replacing move has been refused once.

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "native/utf16.h"
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "crlscan/repair/replace.h"
#include "crlscan/repair/replacesystem.h"
#include "native/arguments.h"
#include "tests/crlscan/repair_named.h"

using namespace engine;
using namespace crlscan;

namespace {

// The words as UTF-8: on Windows the C runtime's split of the UTF-16 command line, as
// crlscan.exe takes them.
std::vector<std::string> words(int argc, char** argv) {
#ifdef _WIN32
    if (auto split = native::programArguments()) return std::move(*split);
#endif
    return std::vector<std::string>(argv, argv + argc);
}

int raised = 0;
std::string appendedTo;

void raiseTheSignal() {
#ifndef _WIN32
    const rlimit noCore{0, 0};  // SIGQUIT's core would be a file beside the one repaired
    setrlimit(RLIMIT_CORE, &noCore);
#endif
    std::raise(raised);
}

void append() {
    std::FILE* file = std::fopen(appendedTo.c_str(), "ab");
    if (file == nullptr || std::fputs("added\n", file) < 0 || std::fclose(file) != 0) {
        std::fputs("repair_probe: the append was refused\n", stderr);
    }
}

// Set when the append waits, as another program's open would, for the rewrite to let go.
bool appendWhenDone = false;

void appendAsAnotherProgram() {
#ifndef _WIN32
    // The rewrite's own lease would hold this process's open up until it times out: asked
    // without waiting, the open starts the lease's break and the append comes once the rewrite
    // is over, as it would for another program.
    const int fd = open(appendedTo.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EWOULDBLOCK) {
        appendWhenDone = true;
        return;
    }
    if (fd >= 0) close(fd);
#endif
    append();
}

// The first time only: a rewrite of many blocks is held once.
void holdOnce() {
    static bool held = false;
    if (held) return;
    held = true;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    (void)std::getchar();
}

void holdAt(const std::string& point) {
    if (point == "created") afterTemporaryCreated = holdOnce;
    if (point == "block") afterBlockWritten = holdOnce;
    if (point == "moved") afterMovedIntoPlace = holdOnce;
}

#ifdef _WIN32
HANDLE glance = INVALID_HANDLE_VALUE;
std::wstring glanced;

void openGlance() {
    glance = CreateFileW(glanced.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (glance == INVALID_HANDLE_VALUE) std::fputs("repair_probe: the glance was refused\n", stderr);
}

void closeGlance() {
    if (glance != INVALID_HANDLE_VALUE) CloseHandle(glance);
    glance = INVALID_HANDLE_VALUE;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = words(argc, argv);
    if (args.size() < 3) return 2;
#ifdef SIGXFSZ
    // A file-size limit then fails the write with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const std::string& policyName = args[1];
    const FixPolicy policy = policyName == "lf"       ? FixPolicy::Lf
                             : policyName == "any"    ? FixPolicy::Any
                             : policyName == "crlfix" ? FixPolicy::Crlfix
                                                      : FixPolicy::Crlf;
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value)
        classOf[value] = value >= 32 && value <= 126 ? ByteClass::Accepted : ByteClass::Fault;
    HardLinks links = HardLinks::Refuse;
    for (std::size_t at = 3; at < args.size(); ++at) {
        if (args[at] == "allow-links") links = HardLinks::Allow;
        if (args[at].rfind("raise=", 0) == 0) {
            raised = std::stoi(args[at].substr(6));
            afterTemporaryCreated = raiseTheSignal;
        }
        if (args[at].rfind("hold=", 0) == 0) holdAt(args[at].substr(5));
#ifdef _WIN32
        if (args[at] == "held-open-until-refused") {
            glanced = native::wideFromUtf8(args[2], native::Surrogates::Kept).value_or(L"");
            afterTemporaryCreated = openGlance;
            afterMoveRefused = closeGlance;
        }
#endif
        if (args[at] == "append-when-created") {
            appendedTo = args[2];
            afterTemporaryCreated = appendAsAnotherProgram;
        }
    }
    const ReplaceResult result = replaceNamed(args[2], policy, makeCheckTable(classOf, CrPairing::On), links);
    if (appendWhenDone) append();
    if (!result.error.empty()) {
        std::fprintf(stderr, "repair_probe: %s: %s\n", args[2].c_str(), result.error.c_str());
        return 2;
    }
    std::puts(result.changed ? "changed" : "unchanged");
    return 0;
}
