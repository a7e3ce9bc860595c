// SPDX-License-Identifier: BSD-2-Clause
#include <windows.h>
#include <algorithm>

#include "crlscan/system/session.h"
#include "native/utf16.h"

namespace crlscan {

namespace {

HANDLE handleOf(Stream stream) {
    return GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

bool isTerminal(Stream stream) {
    // GetConsoleMode succeeds only for a console handle, so a stream sent to a file or pipe gives
    // false; the mode itself is not used.
    DWORD mode = 0;
    return GetConsoleMode(handleOf(stream), &mode) != 0;
}

bool allowEscapes(Stream stream) {
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) == 0) return true;  // a file or pipe shows bytes as they are
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string workingFolder() {
    // Asked without a buffer, it returns the size with the closing null: 8 for C:\work, where the
    // second call returns 7.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::wstring name(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, name.data());
    // A length of size or more means the folder changed to a longer path between the two calls.
    if (length == 0 || length >= size) return {};
    name.resize(length);
    std::string folder = native::utf8FromWide(name, native::Surrogates::Kept).value_or("");
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

}  // namespace crlscan
