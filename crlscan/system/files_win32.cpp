// SPDX-License-Identifier: BSD-2-Clause
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <thread>

#include "crlscan/system/files.h"

namespace crlscan {

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

// The reasons in the words of the POSIX build, so that scripts meet one set of messages.
std::string reason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return "No such file or directory";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "Permission denied";
        case ERROR_DIRECTORY: return "Not a directory";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "No space left on device";
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE: return "Broken pipe";
        default: break;
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = length > 0 ? narrow(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
        words.pop_back();
    return words;
}

HANDLE handleOf(const InputFile& file) {
    return reinterpret_cast<HANDLE>(file.handle);
}

EntryKind kindOf(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
    return EntryKind::File;
}

}  // namespace

OpenResult openForReading(const std::string& path) {
    // Shared for reading, writing and deleting: a file another program has open is still checked.
    const HANDLE handle =
        CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {{}, reason(GetLastError())};
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return {{}, "Is a directory"};
    }
    return {{reinterpret_cast<std::intptr_t>(handle), true}, {}};
}

InputFile standardInput() {
    return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)), false};
}

ReadResult readFull(InputFile& file, std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handleOf(file), buffer.data() + filled, asked, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;  // the writer is done
            return {filled, reason(error)};
        }
        if (got == 0) break;
        filled += got;
    }
    return {filled, {}};
}

void closeFile(InputFile& file) {
    if (file.owned && file.handle != -1) CloseHandle(handleOf(file));
    file = {};
}

PathKind pathKind(const std::string& path, Links links) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        return {EntryKind::Missing, reason(GetLastError())};
    }
    EntryKind kind = kindOf(data.dwFileAttributes);
    if (kind == EntryKind::Link && links == Links::Followed) {
        kind =
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory : EntryKind::File;
    }
    return {kind, {}};
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    // No access asked and every sharing allowed: only the file's identity is read.
    const HANDLE handle =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

FolderListing listFolder(const std::string& path) {
    FolderListing listing;
    const std::string pattern = (path.ends_with('/') || path.ends_with('\\') ? path : path + '/') + '*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) listing.error = reason(error);
        return listing;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        listing.entries.push_back({narrow(name.data(), name.size()), kindOf(found.dwFileAttributes)});
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) listing.error = reason(error);
    FindClose(search);
    return listing;
}

std::string writeStream(Stream stream, std::string_view bytes) {
    const HANDLE handle = GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    while (!bytes.empty()) {
        DWORD put = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(handle, bytes.data(), size, &put, nullptr)) {
            const DWORD error = GetLastError();
            // A reader that has gone away ends the run quietly, as SIGPIPE does elsewhere.
            if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) ExitProcess(141);
            return reason(error);
        }
        bytes.remove_prefix(put);
    }
    return {};
}

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int n = 0; n < count; ++n) arguments.push_back(narrow(words[n], wcslen(words[n])));
    LocalFree(words);
    return arguments;
}

void startProcess() {
    // Windows has no SIGXFSZ; a refused write comes back as an error already.
}

unsigned processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

}  // namespace crlscan
