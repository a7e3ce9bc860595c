// SPDX-License-Identifier: BSD-2-Clause
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "crlscan/rules/mirror.h"
#include "native/errors.h"
#include "native/utf16.h"
#include "native/writeall.h"

namespace crlscan {

namespace {

// Builds and removes the tree through the wide-character Win32 calls. Paths are held as UTF-8 with
// '/' between names and turned into UTF-16 with '\' just before each call. makeMirror picks
// numbered names itself until CreateDirectoryW makes a new folder, and the root it returns is what
// the later calls work from. Failures come back as the system's words, except in removal, which
// reports none.
std::wstring wide(const std::string& text) {
    std::wstring units = native::wideFromUtf8(text, native::Surrogates::Kept).value_or(L"");
    std::replace(units.begin(), units.end(), L'/', L'\\');
    return units;
}

std::string reason(DWORD error) {
    return native::win32ErrorWords(error);
}

std::string writeFile(const std::string& path, std::string_view bytes) {
    // Share mode 0 keeps others from opening the file until it is closed, and CREATE_NEW fails
    // when the name is already taken.
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return reason(GetLastError());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const unsigned long written = native::writeWhole(handle, {data, bytes.size()});
    const DWORD closed = CloseHandle(handle) != 0 ? 0 : GetLastError();
    // A failed write is reported ahead of a failed close, being the earlier cause.
    const DWORD error = written != 0 ? written : closed;
    return error != 0 ? reason(error) : std::string();
}

// Works depth first, because RemoveDirectoryW takes only an empty folder. The search handle is
// closed before that call, since an open one would keep the folder in use.
void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two would recurse into the same folder without end or climb out to
            // its parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L'\\' + name;
            // Only this run made what is in there: folders and files, no links.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeTree(path);
            } else {
                (void)DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);
    }
    (void)RemoveDirectoryW(folder.c_str());
}

}  // namespace

MirrorMade makeMirror() {
    std::wstring temporary(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data());
    if (length == 0 || length > temporary.size()) return {{}, reason(GetLastError())};
    temporary.resize(length);
    std::string base = native::utf8FromWide(temporary, native::Surrogates::Kept).value_or("");
    std::replace(base.begin(), base.end(), '\\', '/');
    // GetTempPathW ends its path with a backslash, so "C:\Temp\" becomes "C:/Temp" and the join
    // below adds the single separator.
    if (!base.empty() && base.back() == '/') base.pop_back();
    // The user's own temporary folder: what is made in it takes its owner-only access list.
    std::uint64_t seed = GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32U);
    constexpr int tries = 100;
    for (int attempt = 0; attempt < tries; ++attempt) {
        constexpr std::uint64_t step = 0x9E3779B97F4A7C15ULL;
        seed += step;
        const std::string root = base + "/crlscan-editorconfig-" + std::to_string(seed % 1000000000ULL);
        if (CreateDirectoryW(wide(root).c_str(), nullptr) == 0) {
            // Only a taken name is worth another try: the next step of the seed gives different
            // digits. Other failures, such as a denied access, end the search at once.
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return {{}, reason(GetLastError())};
        }
        if (std::string error = writeFile(root + "/.editorconfig", "root = true\n"); !error.empty()) {
            removeMirror(root);
            return {{}, error};
        }
        return {root, {}};
    }
    return {{}, reason(ERROR_ALREADY_EXISTS)};
}

std::string putMirrorFile(const std::string& root, const std::string& folder, const std::string& name,
                          std::string_view bytes) {
    std::string path = root;
    std::size_t at = 0;
    while (at < folder.size()) {
        const std::size_t slash = folder.find('/', at);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        path += '/';
        path.append(folder, at, end - at);
        // A folder that already exists is expected here, as files put earlier may share parents:
        // "a/b" and then "a/c" both pass through root/a.
        if (CreateDirectoryW(wide(path).c_str(), nullptr) == 0 && GetLastError() != ERROR_ALREADY_EXISTS) {
            return reason(GetLastError());
        }
        at = end + 1;
    }
    return writeFile(path + '/' + name, bytes);
}

void removeMirror(const std::string& root) {
    removeTree(wide(root));
}

}  // namespace crlscan
