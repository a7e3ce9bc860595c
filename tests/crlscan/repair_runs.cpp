// SPDX-License-Identifier: BSD-2-Clause
#include "tests/crlscan/repair_runs.h"

#include <gtest/gtest.h>

#include "tests/crlscan/lineend_checks.h"
#include "tests/crlscan/repair_named.h"

using namespace crlscan;

namespace repairruns {

// Without WINDOWS_REPAIR_PROBE the Wine run is left out, since runRepairProbe would then start the
// native probe for it.
std::vector<RepairRun> repairRuns() {
#ifdef WINDOWS_REPAIR_PROBE
    return {RepairRun::InProcess, RepairRun::Probe, RepairRun::ProbeUnderWine};
#else
    return {RepairRun::InProcess, RepairRun::Probe};
#endif
}

std::string nameOf(RepairRun run) {
    switch (run) {
        case RepairRun::InProcess: return "InProcess";
        case RepairRun::Probe: return "Probe";
        case RepairRun::ProbeUnderWine: return "ProbeUnderWine";
    }
    return "?";
}

void PrintTo(RepairRun run, std::ostream* out) {
    *out << nameOf(run);
}

// The probe compares its first argument with these words and takes one it does not know as crlf,
// so both sides must spell them alike.
const char* nameOf(FixPolicy policy) {
    switch (policy) {
        case FixPolicy::Crlf: return "crlf";
        case FixPolicy::Lf: return "lf";
        case FixPolicy::Any: return "any";
        case FixPolicy::Crlfix: return "crlfix";
        case FixPolicy::Consistent: return "consistent";
    }
    return "?";
}

// The caller's program and args are overwritten; whatever else the request sets, such as its
// folder, is kept.
RunResult runRepairProbe(RepairRun run, const std::vector<std::string>& args, RunRequest request) {
#ifdef WINDOWS_REPAIR_PROBE
    request.program = run == RepairRun::ProbeUnderWine ? WINDOWS_REPAIR_PROBE : REPAIR_PROBE;  // Wine added
#else
    request.program = REPAIR_PROBE;
#endif
    request.args = args;
    RunResult result = runProgram(request);
    if (run == RepairRun::ProbeUnderWine) {
        // The Windows C runtime writes "\n" as "\r\n" in text mode; without the CRs, readReport's
        // comparison with "changed\n" holds for this run too.
        std::erase(result.out, '\r');
        std::erase(result.err, '\r');
    }
    return result;
}

namespace {

// The probe's report: "changed" or "unchanged" and status 0, or "repair_probe: NAME: reason"
// and status 2.
Rewrite readReport(const RunResult& r, const std::string& name) {
    const std::string prefix = "repair_probe: " + name + ": ";
    // Standard error must be empty as well, so a probe that repaired the file but complained on
    // the way fails the test.
    if (r.exitStatus == 0 && r.err.empty() && (r.out == "changed\n" || r.out == "unchanged\n"))
        return {"", r.out == "changed\n"};
    if (r.exitStatus == 2 && r.out.empty() && r.err.starts_with(prefix) && r.err.ends_with("\n"))
        return {r.err.substr(prefix.size(), r.err.size() - prefix.size() - 1), false};
    ADD_FAILURE() << "the probe's report is not one: status " << r.exitStatus << ", out " << r.out << ", err "
                  << r.err;
    // ADD_FAILURE does not end the function, so the raw output goes back as the error.
    return {r.out + r.err, false};
}

}  // namespace

Rewrite rewrite(RepairRun run, const std::string& folder, const std::string& name, FixPolicy policy,
                HardLinks links) {
    if (run == RepairRun::InProcess) {
        const std::string path = name.starts_with("/") ? name : folder + "/" + name;
        const ReplaceResult result = replaceNamed(path, policy, lineendchecks::defaultTable(), links);
        return {result.error, result.changed};
    }
    // The name goes unjoined, with the folder in the request: the probe repeats its argument in an
    // error, and readReport looks for that same name.
    std::vector<std::string> args = {nameOf(policy), name};
    if (links == HardLinks::Allow) args.emplace_back("allow-links");
    return readReport(runRepairProbe(run, args, {.folder = folder}), name);
}

}  // namespace repairruns
