// SPDX-License-Identifier: BSD-2-Clause
// Where a run asks what a file's repository says of it: one record for the run, shared by the
// workers, and the rules of one file worked out from it.
#pragma once

#include <functional>

#include "crlscan/rules/filerules.h"
#include "crlscan/walk/walk.h"

namespace crlscan {

// Each source may be empty (turned off, or nothing to ask); each may be called from any worker
// at once.
struct RuleSources {
    std::function<RuleHints(const WorkItem&)> git;
    std::function<RuleHints(const WorkItem&)> editorConfig;
};

// The rules `item` is checked by; `sources` may be null. Standard input with --label gets the
// rules of its label.
FileRules rulesFor(const ScanOptions& options, const RuleSources* sources, const WorkItem& item);

}  // namespace crlscan
