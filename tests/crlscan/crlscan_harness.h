// SPDX-License-Identifier: BSD-2-Clause
// crlscan runs for the end-to-end tests: the built program, started through the shared
// harness in a fresh folder, with the files and input a test gives.
#pragma once

#include <cstdlib>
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

// crlscan run in `folder` as it stands, under an open-file limit when `openFiles` is not 0.
inline RunResult runInFolder(const std::string& folder, const std::vector<std::string>& args, int openFiles) {
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder;
    request.args = args;
    if (openFiles != 0) request.wrapper = {"/usr/bin/prlimit", "--nofile=" + std::to_string(openFiles), "--"};
    request.timeoutSeconds = 300;
    return runProgram(request);
}

// What -v says once, at the end of a run over files in no git work tree; under Wine no git.exe
// is found at all.
inline std::string noGitAttributesLine() {
    return runsUnderEmulator()
               ? "crlscan: git not found: files checked without git attributes\n"
               : "crlscan: some files are in no git work tree: checked without git attributes\n";
}

// `git init` of the folder `name` in `folder`, with git's HOME at `home`: no configuration of
// the machine's user takes part.
inline bool initRepository(const std::string& folder, const std::string& name, const std::string& home) {
    return std::system(("cd '" + folder + "' && HOME='" + home + "' git init -q " + name).c_str()) == 0;
}

// A case's command line for gtest's messages: the words, each followed by a blank.
inline void printArgs(const std::vector<std::string>& args, std::ostream* out) {
    for (const std::string& arg : args) *out << arg << ' ';
}

// What python3-jsonschema says of `log` against the SARIF 2.1.0 schema: empty when valid.
inline std::string schemaProblems(const std::string& log) {
    RunRequest request;
    request.program = "/usr/bin/python3";
    request.files = {{"log.sarif", log},
                     {"schema.json", sourceFile("tests/crlscan/sarif-schema/sarif-2.1.0.json")}};
    request.args = {"-c",
                    "import json, sys, jsonschema\n"
                    "schema = json.load(open(sys.argv[1]))\n"
                    "validator = jsonschema.validators.validator_for(schema)(schema)\n"
                    "for e in validator.iter_errors(json.load(open('log.sarif'))):\n"
                    "    print(list(e.absolute_path), e.message)\n",
                    "schema.json"};
    const RunResult run = runProgram(request);
    if (run.exitStatus != 0) return "python3 failed: " + run.err;
    return run.out;
}
