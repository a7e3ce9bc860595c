// Runs a built program end to end in a fresh temporary folder and returns everything it
// produced: standard output and error bytes, the exit status and the files left behind.
#pragma once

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

// The crlfix binary and the layer probe built beside the tests.
std::string crlfixPath();
std::string probePath();

// A failure report as standard error receives it.
std::string failureReport(const std::string& number, const std::string& label, const std::string& name,
                          const std::string& words);

// Common console texts.
inline const std::string crlf = "\r\n";
inline const std::string backspaces = "\b\b\b\b\b\b\b\b\b";
std::string announcement(const std::string& name);
