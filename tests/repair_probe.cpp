// SPDX-License-Identifier: BSD-2-Clause
// Rewrites one file in place as crlscan --fix does, for the tests that must run it as another
// user, under a resource limit or in a process they kill.
//
//   repair_probe crlf|lf|any|crlfix PATH [allow-links]
//     prints "changed" or "unchanged"; on failure "repair_probe: PATH: reason" on standard
//     error and exit status 2.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "crlscan/replace.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    // A file-size limit then fails the write with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string policyName = argv[1];
    const FixPolicy policy = policyName == "lf"       ? FixPolicy::Lf
                             : policyName == "any"    ? FixPolicy::Any
                             : policyName == "crlfix" ? FixPolicy::Crlfix
                                                      : FixPolicy::Crlf;
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value)
        classOf[value] = value >= 32 && value <= 126 ? ByteClass::Accepted : ByteClass::Fault;
    const HardLinks links = argc > 3 && std::strcmp(argv[3], "allow-links") == 0 ? HardLinks::Allow : HardLinks::Refuse;
    const ReplaceResult result = replaceWithRepair(argv[2], policy, makeCheckTable(classOf, CrPairing::On), links);
    if (!result.error.empty()) {
        std::fprintf(stderr, "repair_probe: %s: %s\n", argv[2], result.error.c_str());
        return 2;
    }
    std::puts(result.changed ? "changed" : "unchanged");
    return 0;
}
