// SPDX-License-Identifier: BSD-2-Clause
// A file's name as the line formats and the messages show it: as it is, unless a byte of it
// could end or forge a line, in which case it is quoted with C escapes.
#pragma once

#include <string>
#include <string_view>

namespace crlscan {

// `name` itself when it holds no byte 0-31 or 127 and does not begin with '"'; otherwise in
// double quotes with \", \\, \a, \b, \t, \n, \v, \f, \r and three octal digits for the other
// control bytes, as git quotes a path, and for ':' too, so that no "PATH:LINE:COLUMN:" can be
// read inside the quotes. Bytes above 127 are kept, so UTF-8 names show as they are.
std::string shownForLine(std::string_view name);

}  // namespace crlscan
