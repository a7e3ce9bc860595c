// SPDX-License-Identifier: BSD-2-Clause
// Runs a built program end to end in a fresh temporary folder and returns everything it
// produced: standard output and error bytes, the exit status and the files left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class InputKind {
    Bytes,    // a pipe fed with RunRequest::input, then closed
    Closed,   // descriptor 0 closed
    DevNull,  // /dev/null, opened for reading only
};

struct RunRequest {
    std::vector<std::string> args;
    std::string input;
    InputKind inputKind = InputKind::Bytes;
    std::map<std::string, std::string> files;         // created before the run
    std::function<void(const std::string&)> prepare;  // further set-up in the folder
    std::string stdoutPath;                           // standard output to this file instead
    std::string stdoutReaderLeavesAfter;              // close the reading end once the output shows this
    bool unprivileged = false;                        // run as nobody
    std::optional<long> fileSizeLimit;                // RLIMIT_FSIZE; SIGXFSZ left as it is
    std::vector<int> closedDescriptors;               // left closed (0 to 2), as a caller can
    std::map<int, std::string> readDescriptors;       // e.g. {3, "in.txt"}: the shell's 3<in.txt
    std::string folder;                               // run in this existing folder and keep it
    std::vector<std::string> wrapper;                 // e.g. strace and its options
    std::string program;                              // default: the crlfix binary
    // Pseudo-terminal: standard input and output on one terminal (output processing off).
    bool terminal = false;
    // Standard output alone on a pseudo-terminal; standard input as inputKind says.
    bool terminalOutput = false;
    // Each pair: once the terminal shows the first text, type the second.
    std::vector<std::pair<std::string, std::string>> typed;
    int timeoutSeconds = 60;
};

struct RunResult {
    std::string out;  // standard output, or all the terminal received
    std::string err;
    int exitStatus = -1;                       // 128 + signal when killed by one
    std::map<std::string, std::string> files;  // regular files below the folder, by relative path
};

// Runs the program and waits for it. A child that cannot be started (exec refused, a set-up
// step failing) throws, so the test fails with the cause rather than with an output mismatch.
// Descriptors from 3 up are closed in the child unless asked for, as a shell leaves them.
RunResult runProgram(const RunRequest& request);

// A fresh folder for runs that share one (RunRequest::folder); the caller removes it.
std::string makeRunFolder();

// A copy of `program` that another user can run: the checkout may lie below a folder only its
// owner can enter. Made once a program, removed at exit.
std::string reachableCopy(const std::string& program);

// A fresh folder, removed with all it holds when the test leaves its scope, however it leaves.
struct RunFolder {
    std::string path = makeRunFolder();
    RunFolder() = default;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The names in a folder, sorted; a temporary file left behind shows here.
std::vector<std::string> namesIn(const std::string& folder);

// A RunRequest::prepare step: the named files of the run's folder get the permission bits `mode`.
std::function<void(const std::string&)> withMode(std::vector<std::string> names, unsigned mode);

// The programs under test: the crlfix binary and the layer probe built beside the tests or, in
// the Wine build, crlfix.exe and its probe, which runProgram starts through the emulator. A
// launch under Wine that exits 1 with no output at all and no file changed is Wine's own rare
// start-up failure: it is made once more, and the harness says so.
std::string crlfixPath();
std::string probePath();

// The Linux crlfix built beside the tests, in every build.
std::string nativeCrlfixPath();

// crlscan under test: the one built beside the tests or, in the Wine build, crlscan.exe; and the
// Linux crlscan, in every build.
std::string crlscanPath();
std::string nativeCrlscanPath();

// The words that start `program` as runProgram does: under Wine, the emulator's in front of the
// programs under test.
std::vector<std::string> commandFor(const std::string& program);

// True when the programs under test run through an emulator (Wine).
bool runsUnderEmulator();

// Ends a test that cannot hold when the programs run under Wine, as skipped, with the reason.
#define SKIP_UNDER_WINE(reason)                                              \
    do {                                                                     \
        if (runsUnderEmulator()) GTEST_SKIP() << "under Wine: " << (reason); \
    } while (false)

// The reasons, one for each kind of test that Wine stands in the way of.
namespace notUnderWine {
inline constexpr const char* terminal =
    "Wine's console redraws what reaches a terminal (cursor escapes in place of trailing blanks and "
    "backspaces), so the terminal's bytes are no longer the program's";
inline constexpr const char* otherUser = "a run as another user cannot use this user's Wine prefix";
inline constexpr const char* closedDescriptors =
    "Wine puts files of its own on the descriptors 0-2 its caller left closed, before the program starts";
inline constexpr const char* strace = "strace would count Wine's system calls, not the program's";
inline constexpr const char* fileSizeLimit =
    "Wine leaves SIGXFSZ at its default, so a file-size limit kills Wine itself; Windows has no such signal";
inline constexpr const char* flock =
    "the other holder takes a POSIX flock, which a Windows program neither takes nor sees (Windows's "
    "share-mode lock is tested in WindowsOnly)";
inline constexpr const char* errorHandle =
    "Wine gives a program's standard error handle write access only, whatever the caller's "
    "descriptor 2 allows, so ERR cannot be read there";
inline constexpr const char* auxDevice =
    "Windows's AUX is its own device (COM1), not the file aux (WindowsOnly tests it)";
inline constexpr const char* auxiliaryHandles =
    "Windows gives a program no handles 3 and 4, so COM1, LINE, PRN and LPT1 are always closed there";
inline constexpr const char* symbolicLinks =
    "Wine shows a program a symbolic link to a file as the file itself, so a walk cannot tell it met a link";
inline constexpr const char* windowsNames =
    "a Windows name is UTF-16 text without '\"', control characters or '\\' (which separates folders), so "
    "these bytes make no Windows name";
inline constexpr const char* posixWalk =
    "FIFOs, symbolic links swapped in during a walk and trees deeper than PATH_MAX are POSIX's; Wine shows "
    "a Windows program other things in their place";
inline constexpr const char* devices = "Windows has no /dev/stdin and no process substitution";
inline constexpr const char* textManual =
    "crlscan.exe's help points to crlscan.txt (CrlscanFormatsUnderWine.HelpPointsToTheTextManual)";
inline constexpr const char* readerGone =
    "Wine fails a write to a pipe whose reader has gone with ERROR_PIPE_NOT_CONNECTED; Windows gives "
    "ERROR_NO_DATA, which crlscan.exe takes for a reader gone";
}  // namespace notUnderWine

// The bytes of a file of the source tree, by its path from the top.
std::string sourceFile(const std::string& name);

// The bytes of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Writes `bytes` as the whole of a file, making its folders; a file that cannot be written
// fails the test.
void writeFile(const std::string& path, const std::string& bytes);

// The events read so far from a non-blocking inotify descriptor, by file name, their masks
// joined: what a file watcher on the run's folder saw.
std::map<std::string, std::uint32_t> eventsByName(int watch);

// A failure report as standard error receives it.
std::string failureReport(const std::string& number, const std::string& label, const std::string& name,
                          const std::string& words);

// crlfix's common console texts.
inline const std::string crlf = "\r\n";
inline const std::string backspaces = "\b\b\b\b\b\b\b\b\b";
inline const std::string promptFirstLine = "File name may also be entered as a command line option . . .";
inline const std::string promptLastLine = "Enter filename to be checked  (Include .FOR)";
inline const std::string prompt = promptFirstLine + crlf + crlf + promptLastLine;
inline const std::string cannotOpen = backspaces + "Cannot open file." + crlf;
inline const std::string normalEnd = backspaces + crlf;  // the end of a run that checked its file
std::string announcement(const std::string& name);
// Lines of six `letter`s, each ended by CR LF, as many as fit in `size` bytes.
std::string crlfLines(std::size_t size, char letter);
