// SPDX-License-Identifier: BSD-2-Clause
// One file from start to end: checked, its lines printed as the options ask, repaired with
// --fix; standard input with --fix is copied repaired to standard output.
#pragma once

#include <cstdint>
#include <vector>

#include "crlscan/jobs.h"
#include "crlscan/options/options.h"
#include "crlscan/output/output.h"
#include "crlscan/walk/walk.h"
#include "engine/engine.h"

namespace crlscan {

struct ScanSettings {
    const ScanOptions* options = nullptr;
    engine::CheckTable table;
    WithName withNames = WithName::No;  // PATH: in -c and crlfix lines
    NameEnd nameEnd = NameEnd::Readable;
    // Standard input is repaired to standard output: every file's lines go to standard error,
    // so that standard output holds the repaired bytes alone.
    bool linesToError = false;
};

ScanSettings makeScanSettings(const ScanOptions& options);

ItemResult scanItem(const ScanSettings& settings, const WorkItem& item, ItemOutput& output,
                    std::vector<std::uint8_t>& buffer);

}  // namespace crlscan
