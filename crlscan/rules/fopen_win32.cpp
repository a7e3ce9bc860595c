// SPDX-License-Identifier: BSD-2-Clause
// The EditorConfig core opens its files with fopen, which on Windows reads a name in the ANSI
// code page: the link sends its calls here (--wrap=fopen), where the name is read as UTF-8, as
// every name crlscan.exe hands out is.
#include <cstdio>
#include <string>

#include "native/utf16.h"

extern "C" FILE* __wrap_fopen(const char* name, const char* mode) {  // NOLINT(bugprone-reserved-identifier)
    const auto wideName = native::wideFromUtf8(name, native::Surrogates::Kept);
    const auto wideMode = native::wideFromUtf8(mode, native::Surrogates::Kept);
    if (!wideName || !wideMode) return nullptr;
    return _wfopen(wideName->c_str(), wideMode->c_str());
}
