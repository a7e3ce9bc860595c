// SPDX-License-Identifier: BSD-2-Clause
// crlscan runs for the end-to-end tests: the built program, started through the shared
// harness in a fresh folder, with the files and input a test gives.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

inline RunResult runCrlscan(std::vector<std::string> args, std::map<std::string, std::string> files = {},
                            std::string input = {}) {
    RunRequest request;
    request.program = crlscanPath();
    request.args = std::move(args);
    request.files = std::move(files);
    request.input = std::move(input);
    return runProgram(request);
}

// What -v says once, at the end of a run over files in no git work tree; under Wine no git.exe
// is found at all.
inline std::string noGitAttributesLine() {
    return runsUnderEmulator()
               ? "crlscan: git not found: files checked without git attributes\n"
               : "crlscan: some files are in no git work tree: checked without git attributes\n";
}

// A case's command line for gtest's messages: the words, each followed by a blank.
inline void printArgs(const std::vector<std::string>& args, std::ostream* out) {
    for (const std::string& arg : args) *out << arg << ' ';
}
