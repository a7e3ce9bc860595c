// SPDX-License-Identifier: BSD-2-Clause
// The wildcards of --include, --exclude and --exclude-dir: the shell's, as fnmatch without flags
// reads them, written here so that every system matches the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crlscan {

enum class NameMatch : std::uint8_t {
    Whole,      // the glob must match the whole name
    AnySuffix,  // or the part after any '/' (names given on the command line)
};

// The shell's wildcards, as fnmatch without flags reads them.
bool wildcardMatches(std::string_view glob, std::string_view name);

// For --include and friends: whether `name` matches `glob` as `how` says.
bool globMatches(const std::string& glob, const std::string& name, NameMatch how);

}  // namespace crlscan
