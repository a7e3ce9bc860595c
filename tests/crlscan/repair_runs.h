// SPDX-License-Identifier: BSD-2-Clause
// The ways the tests make crlscan's in-place repair: in this process, through the repair probe,
// or through the Windows build's probe under Wine; each way's answer read back into one form.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "crlscan/repair/replace.h"
#include "tests/harness/harness.h"

namespace repairruns {

enum class RepairRun {
    InProcess,       // replaceWithRepair called by the test
    Probe,           // the probe built beside the tests
    ProbeUnderWine,  // the Windows build's probe, through the emulator
};

// The ways this build has: the probe under Wine only in the build that runs the Windows programs.
std::vector<RepairRun> repairRuns();

// The name of a way for the test's name, and of a policy as the probe takes it.
std::string nameOf(RepairRun run);
const char* nameOf(crlscan::FixPolicy policy);
void PrintTo(RepairRun run, std::ostream* out);

// What a rewrite gave: the reason it was refused (empty when it was not) and whether it wrote.
struct Rewrite {
    std::string error;
    bool changed = false;
};

// Rewrites `name` (from `folder`, unless absolute) with crlf's default table, the way `run` says.
// A probe's words that are not its report fail the test and come back whole as the error.
Rewrite rewrite(RepairRun run, const std::string& folder, const std::string& name,
                crlscan::FixPolicy policy = crlscan::FixPolicy::Crlf,
                crlscan::HardLinks links = crlscan::HardLinks::Refuse);

// Runs a probe with `args` as runProgram runs `request`; under Wine its console's CR LF read as LF.
RunResult runRepairProbe(RepairRun run, const std::vector<std::string>& args, RunRequest request = {});

}  // namespace repairruns
