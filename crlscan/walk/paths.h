// SPDX-License-Identifier: BSD-2-Clause
// How the walk names what it finds below a folder: the folder's path and the entry's name with
// one separator between them, as the system the program runs on reads paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crlscan {

enum class PathSyntax : std::uint8_t {
    Posix,    // '/' alone separates
    Windows,  // '/' and '\', but '\' alone inside a "\\?\" path; "Y:" is a drive's current folder
};

#ifdef _WIN32
inline constexpr PathSyntax nativeSyntax = PathSyntax::Windows;
#else
inline constexpr PathSyntax nativeSyntax = PathSyntax::Posix;
#endif

// Whether `c` separates folders in `path` (which may change the answer: a "\\?\" path).
bool isSeparator(std::string_view path, char c, PathSyntax syntax = nativeSyntax);

// `name` inside the folder `folder` names, with one separator between them and none where the
// folder's path already ends in one, is empty or (Windows) is a bare drive ("Y:" + "a.txt" is
// "Y:a.txt", the drive's current folder). On Windows the separator is '\' inside a "\\?\" path,
// else the last one `folder` already has, '/' when it has none. With an empty `name` the start
// every entry's path shares.
std::string joinPath(std::string_view folder, std::string_view name, PathSyntax syntax = nativeSyntax);

// `path` without the separators it ends in ("dir/" is "dir"), one character kept at least, and
// on Windows a drive's root ("C:\") whole.
std::string_view withoutTrailingSeparators(std::string_view path, PathSyntax syntax = nativeSyntax);

}  // namespace crlscan
