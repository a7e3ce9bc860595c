// SPDX-License-Identifier: BSD-2-Clause
// The wildcards of --include, --exclude and --exclude-dir: the shell's, as fnmatch without flags
// reads them, written here so that every system matches the same way; on Windows '\' separates
// folders in them as in names, and letter case does not count, as in Windows's names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crlscan/walk/paths.h"

namespace crlscan {

enum class NameMatch : std::uint8_t {
    Whole,      // the glob must match the whole name
    AnySuffix,  // or the part after any separator (names given on the command line)
};

// The shell's wildcards, as fnmatch without flags reads them. With Windows's syntax '\' is no
// escape: it and '/' are one separator, each matching either, and ASCII letters match in either
// case.
bool wildcardMatches(std::string_view glob, std::string_view name, PathSyntax syntax = PathSyntax::Posix);

// For --include and friends: whether `name` matches `glob` as `how` says. On Windows both are
// compared in the system's upper case, so that letters outside ASCII match in either case too.
bool globMatches(const std::string& glob, const std::string& name, NameMatch how,
                 PathSyntax syntax = nativeSyntax);

}  // namespace crlscan
