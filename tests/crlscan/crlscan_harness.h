// SPDX-License-Identifier: BSD-2-Clause
// crlscan runs for the end-to-end tests: the built program, started through the shared
// harness in a fresh folder, with the files and input a test gives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

inline std::string crlscanPath() {
    return CRLSCAN_BINARY;
}

inline RunResult runCrlscan(std::vector<std::string> args, std::map<std::string, std::string> files = {},
                            std::string input = {}) {
    RunRequest request;
    request.program = crlscanPath();
    request.args = std::move(args);
    request.files = std::move(files);
    request.input = std::move(input);
    return runProgram(request);
}
