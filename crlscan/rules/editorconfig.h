// SPDX-License-Identifier: BSD-2-Clause
// What EditorConfig says of a file: the source that looks its .editorconfig files up through the
// walk's folders and has the reference core read them, and what its properties mean to the check.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "crlscan/options/options.h"
#include "crlscan/rules/filerules.h"
#include "crlscan/walk/walk.h"

namespace crlscan {

using RuleSource = std::function<RuleHints(const WorkItem&)>;

// Empty with --no-editorconfig. Callable from any worker at once; its private copy of the
// .editorconfig files goes when the last copy of the source does.
RuleSource makeEditorConfigSource(const ScanOptions& options);

using Property = std::pair<std::string, std::string>;

// The hints of the properties the core gave for one file; `from` names the .editorconfig files
// it read, for -v and for the trouble of end_of_line = cr.
RuleHints hintsOfProperties(const std::vector<Property>& properties, const std::string& from);

}  // namespace crlscan
