// SPDX-License-Identifier: BSD-2-Clause
// What EditorConfig says of a file: the source that looks its .editorconfig files up through the
// walk's folders and has the reference core read them, and what its properties mean to the check.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Whether the core's answer for a file below a .editorconfig of this text (as the core reads it)
// depends on the file's name alone, not on the folder below it that the file is in: every
// section name of it, as the core makes a pattern of it, matches a name without a '/'. When
// unsure, false.
bool sectionsMatchByNameAlone(std::string_view text);

// Whether `name` matches the section, said without the core for a section as simple as `*.c`,
// `*.{c,h}` or `Makefile` and a name without a line break; empty otherwise, for the core to say.
std::optional<bool> matchWithoutCore(std::string_view section, std::string_view name);

using Property = std::pair<std::string, std::string>;

// Where a property (its name and value in lower case) came from, as -v and the trouble of
// end_of_line = cr say it.
using PropertyOrigin = std::function<std::string(const std::string& name, const std::string& value)>;

// The hints of the properties the core gave for one file.
RuleHints hintsOfProperties(const std::vector<Property>& properties, const PropertyOrigin& from);

}  // namespace crlscan
