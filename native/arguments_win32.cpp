// SPDX-License-Identifier: BSD-2-Clause
#include "native/arguments.h"

#include <cwchar>

#include "native/utf16.h"

namespace native {

// The C runtime's own split of the wide command line. msvcrt exports it; no public header of
// MinGW declares it.
extern "C" {
struct CrtStartupInfo {
    int newMode;
};
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the runtime's name.
__declspec(dllimport) int __cdecl __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment,
                                                 int expandWildcards, CrtStartupInfo* startInfo);
}

std::optional<std::vector<std::string>> programArguments() {
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    CrtStartupInfo startInfo{0};
    if (__wgetmainargs(&count, &wide, &environment, 0, &startInfo) != 0 || wide == nullptr)
        return std::nullopt;
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        const std::wstring_view argument(wide[i], std::wcslen(wide[i]));
        arguments.push_back(printable(utf8FromWide(argument, Surrogates::Kept).value_or("")));
    }
    return arguments;
}

}  // namespace native
