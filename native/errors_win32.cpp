// SPDX-License-Identifier: BSD-2-Clause
#include "native/errors.h"

#include <windows.h>

#include "native/utf16.h"
#include "native/win32codes.h"

namespace native {

// Ties the portable code table to the system's own headers at compile time, then words a code for
// display. The words come from the shared table first, and only a code it leaves as Other goes to
// FormatMessageW. That message is turned into UTF-8, trimmed, and replaced by a numbered text if
// nothing is left.
static_assert(win32::fileNotFound == ERROR_FILE_NOT_FOUND && win32::pathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(win32::tooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES &&
              win32::accessDenied == ERROR_ACCESS_DENIED);
static_assert(win32::invalidHandle == ERROR_INVALID_HANDLE &&
              win32::notEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(win32::outOfMemory == ERROR_OUTOFMEMORY && win32::invalidDrive == ERROR_INVALID_DRIVE);
static_assert(win32::writeProtect == ERROR_WRITE_PROTECT &&
              win32::sharingViolation == ERROR_SHARING_VIOLATION);
static_assert(win32::lockViolation == ERROR_LOCK_VIOLATION &&
              win32::handleDiskFull == ERROR_HANDLE_DISK_FULL);
static_assert(win32::badNetPath == ERROR_BAD_NETPATH && win32::badNetName == ERROR_BAD_NET_NAME);
static_assert(win32::fileExists == ERROR_FILE_EXISTS && win32::invalidParameter == ERROR_INVALID_PARAMETER);
static_assert(win32::brokenPipe == ERROR_BROKEN_PIPE && win32::diskFull == ERROR_DISK_FULL);
static_assert(win32::invalidName == ERROR_INVALID_NAME && win32::badPathName == ERROR_BAD_PATHNAME);
static_assert(win32::alreadyExists == ERROR_ALREADY_EXISTS &&
              win32::fileNameTooLong == ERROR_FILENAME_EXCED_RANGE);
static_assert(win32::fileTooLarge == ERROR_FILE_TOO_LARGE && win32::noData == ERROR_NO_DATA);
static_assert(win32::notADirectory == ERROR_DIRECTORY);

std::string win32ErrorWords(std::uint32_t code) {
    const std::string_view words = errorWords(win32ErrorKind(code));
    if (!words.empty()) return std::string(words);
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in `text`, hence the
    // cast. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are given to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) message = printable(utf8FromWide({text, length}, Surrogates::Kept).value_or(""));
    // The buffer belongs to this function and is freed after the copy; on failure `text` is still
    // null, which LocalFree accepts.
    LocalFree(text);
    // System messages end in a full stop and a line break, so "Denied.\r\n" loses three characters
    // here.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "Windows error " + std::to_string(code) : message;
}

}  // namespace native
