// SPDX-License-Identifier: BSD-2-Clause
// gcc's colours for a gnu line: the path and position bold, the severity word bold red
// (error) or bold magenta (warning), each followed by gcc's erase-to-end-of-line.
#pragma once

#include <string>
#include <string_view>

#include "crlscan/output/output.h"

namespace crlscan {

// Appends "PATH:LINE:COLUMN: error: " in gcc's escapes; `position` is ":LINE:COLUMN:". Returns
// where in `out` the position begins.
std::size_t appendColouredHead(std::string& out, std::string_view path, std::string_view position,
                               Severity severity);

}  // namespace crlscan
