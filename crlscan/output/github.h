// SPDX-License-Identifier: BSD-2-Clause
// The github format: one GitHub Actions workflow command a faulty file, escaped as the
// Actions toolkit escapes its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crlscan/check/check.h"

namespace crlscan {

// The toolkit's escapes for a command's message: '%', CR and LF.
std::string githubMessage(std::string_view text);

// The toolkit's escapes for a property value: the message's, and ':' and ','.
std::string githubProperty(std::string_view text);

// "::error file=PATH,line=N,col=N,title=crlscan::MESSAGE (N faults in this file)" and a
// newline, "::warning" for a flagged character. Only a file's first fault is annotated: the
// runner shows 10 errors and 10 warnings a step, 50 a job, so one a file keeps more files in
// sight. `faults` counts the file's faults, the first included.
void appendGithubAnnotation(std::string& out, std::string_view path, const PlacedFault& first,
                            std::int64_t faults);

}  // namespace crlscan
