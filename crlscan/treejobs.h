// SPDX-License-Identifier: BSD-2-Clause
// Checking a run on all workers with no thread of its own for the walk: workers list the
// folders of each -r descent themselves, earliest first, and the output still goes out in the
// walk's order, the same bytes for any job count (treejobs.cpp says how, and what bounds it).
#pragma once

#include "crlscan/jobs.h"
#include "crlscan/walk/walk.h"

namespace crlscan {

// Runs the walk's files on `jobs` threads, this one among them once the walk has handed out
// what it names. Not for --fix: a file met under two names could be repaired under the later
// one first (runJobs keeps names of one file in turn).
JobsResult runTreeJobs(Walk& walk, unsigned jobs, const MakeScan& makeScan);

}  // namespace crlscan
