// SPDX-License-Identifier: BSD-2-Clause
// The in-place repair of a file given by its path, for the tests and the probe that drive the
// repair without a check: the file opened and its folder found as crlscan does for a name.
#pragma once

#include <string>

#include "crlscan/repair/replace.h"
#include "crlscan/system/files.h"

// Rewrites the file `path` names, as replaceWithRepair does for a file crlscan checked.
inline crlscan::ReplaceResult replaceNamed(const std::string& path, crlscan::FixPolicy policy,
                                           const engine::CheckTable& table, crlscan::HardLinks links) {
    using namespace crlscan;
    OpenResult opened = openForReading(path);
    if (!opened.error.empty()) return {false, opened.error};
    ContainingFolder holder = containingFolder(path);
    if (!holder.folder) {
        closeFile(opened.file);
        return {false, holder.error};
    }
    const ReplaceResult result = replaceWithRepair({&opened.file, holder.folder, holder.name, path}, policy,
                                                   table, {links, BinaryContent::Rewrite});
    closeFile(opened.file);
    return result;
}
