// SPDX-License-Identifier: BSD-2-Clause
// What each Win32 error code means to both programs, and the words given for it: those of the
// POSIX build, so that scripts meet one set of messages on both systems.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace native {

// InUse: another handle's share mode refuses this one; worded as access denied, as crlfix
// reports it, though a write refused so is no denial of the file itself.
enum class ErrorKind {
    NotFound,
    AccessDenied,
    InUse,
    Exists,
    InvalidName,
    NameTooLong,
    NotADirectory,
    TooManyOpen,
    NoMemory,
    BadHandle,
    DiskFull,
    TooLarge,
    BrokenPipe,
    Other
};

ErrorKind win32ErrorKind(std::uint32_t code);

// The words for a kind; empty for Other, which only the system can word.
std::string_view errorWords(ErrorKind kind);

#ifdef _WIN32
// The words for a Win32 error code: the table's, else the system's own message in English
// without its closing full stop.
std::string win32ErrorWords(std::uint32_t code);
#endif

}  // namespace native
