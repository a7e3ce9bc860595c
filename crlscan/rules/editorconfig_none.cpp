// SPDX-License-Identifier: BSD-2-Clause
// A build without EditorConfig's core: no file gets rules from it, and -v says so once.
#include <atomic>
#include <memory>

#include "crlscan/rules/editorconfig.h"

namespace crlscan {

RuleSource makeEditorConfigSource(const ScanOptions& options) {
    if (!options.editorConfig) return {};
    auto said = std::make_shared<std::atomic<bool>>(false);
    return [said](const WorkItem& /*item*/) {
        RuleHints hints;
        if (!said->exchange(true))
            hints.notes.emplace_back("EditorConfig is not in this build; .editorconfig files are not read");
        return hints;
    };
}

}  // namespace crlscan
