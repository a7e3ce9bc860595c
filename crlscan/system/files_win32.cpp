// SPDX-License-Identifier: BSD-2-Clause
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "crlscan/system/files.h"
#include "crlscan/system/ntopen_win32.h"
#include "crlscan/system/reparse.h"
#include "crlscan/walk/paths.h"
#include "native/arguments.h"
#include "native/errors.h"
#include "native/utf16.h"
#include "native/writeall.h"

namespace crlscan {

namespace {

// A name for the system. Every name a folder holds has a WTF-8 form, which comes back exactly,
// unpaired surrogates included; bytes that are no WTF-8 name no file: the empty name, which the
// system finds nowhere.
std::wstring wide(const std::string& text) {
    return native::wideFromUtf8(text, native::Surrogates::Kept).value_or(L"");
}

// A folder entry's name as read, so that it opens again.
std::string narrow(std::wstring_view text) {
    return native::utf8FromWide(text, native::Surrogates::Kept).value_or("");
}

std::string reason(DWORD error) {
    return native::win32ErrorWords(error);
}

HANDLE handleOf(const InputFile& file) {
    return reinterpret_cast<HANDLE>(file.handle);
}

EntryKind kindOf(DWORD attributes, DWORD tag = IO_REPARSE_TAG_SYMLINK) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLinkTag(tag)) return EntryKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
    return EntryKind::File;
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// A folder held by its handle, which the walk opens through; its path is for messages and the
// listing.
FolderOpen folderFrom(HANDLE handle, std::string path) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information) == 0) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return {nullptr, reason(error)};
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(handle);
        return {nullptr, {}, EntryKind::File};
    }
    auto folder = std::make_shared<OpenFolder>();
    folder->handle = reinterpret_cast<std::intptr_t>(handle);
    folder->path = std::move(path);
    folder->identity = identityOf(information);
    return {std::move(folder), {}};
}

// A link met below the names given is not followed: a name surrogate (a symbolic link, a
// junction) is not entered; any other reparse point (a placeholder, a deduplicated file) stands
// for its own content. Whether the handle opened on the reparse point is a link.
bool isNameSurrogate(HANDLE handle, bool& reparse) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    reparse = false;
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) == 0) return false;
    reparse = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return reparse && isLinkTag(tag.ReparseTag);
}

// `name` in `folder` as `how` says, a link not followed: INVALID_HANDLE_VALUE with its status,
// or with `link` set for a name surrogate; a handle on what any other reparse point stands for.
NTSTATUS openEntry(const OpenFolder& folder, const std::string& name, RelativeOpen how, HANDLE& handle,
                   bool& link) {
    link = false;
    const HANDLE parent = reinterpret_cast<HANDLE>(folder.handle);
    NTSTATUS status =
        openRelative(parent, wide(name),
                     {how.access, how.share, FILE_OPEN, how.options | FILE_OPEN_REPARSE_POINT}, handle);
    bool reparse = false;
    if (status < 0) return status;
    link = isNameSurrogate(handle, reparse);
    if (!reparse) return status;
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    if (link) return status;
    return openRelative(parent, wide(name), how, handle);
}

constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK folderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// What the open handle is, for the check: a reparse point left is one that stands for its file.
OpenResult described(HANDLE handle) {
    OpenResult opened{{reinterpret_cast<std::intptr_t>(handle), true}, EntryKind::Other, {}, {}};
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information)) {
        const DWORD attributes = information.dwFileAttributes;
        opened.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory : EntryKind::File;
        opened.identity = identityOf(information);
        if (opened.kind == EntryKind::File) {
            opened.file.size = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
        }
    }
    return opened;
}

// Shared for reading, writing and deleting: a file another program has open is still checked.
OpenResult openPath(const std::string& path) {
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder opens only with backup semantics, which are not asked for: say what it is.
        const DWORD attributes = GetFileAttributesW(wide(path).c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {{}, EntryKind::Directory, {}, {}};
        }
        return {{}, EntryKind::Missing, {}, reason(error)};
    }
    return described(handle);
}

// The path of the file a name given by the caller leads to, links followed, as the system gives
// it; the name itself where the system cannot say (Wine, for a long name).
std::string resolvedPath(const std::string& path) {
    const HANDLE handle = CreateFileW(wide(path).c_str(), 0, shareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return path;
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= buffer.size()) return path;
    buffer.resize(length);
    return narrow(buffer);
}

}  // namespace

OpenFolder::~OpenFolder() {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

FolderOpen openNamedFolder(const std::string& path) {
    const HANDLE handle = CreateFileW(wide(path).c_str(), folderAccess | SYNCHRONIZE, shareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {nullptr, reason(GetLastError())};
    return folderFrom(handle, path);
}

FolderOpen openChildFolder(const OpenFolder& parent, const std::string& name) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool link = false;
    const NTSTATUS status = openEntry(
        parent, name, {folderAccess, shareAll, FILE_OPEN, FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT},
        handle, link);
    if (link) return {nullptr, {}, EntryKind::Link};
    if (status == statusNotADirectory) return {nullptr, {}, EntryKind::File};
    if (status < 0) return {nullptr, reason(errorOf(status))};
    return folderFrom(handle, joinPath(parent.path, name));
}

OpenResult openForReading(const std::string& path) {
    return openPath(path);
}

OpenResult openInFolder(const OpenFolder& folder, const std::string& name) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool link = false;
    const NTSTATUS status = openEntry(folder, name,
                                      {GENERIC_READ | FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN,
                                       FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY},
                                      handle, link);
    if (link) return {{}, EntryKind::Link, {}, {}};
    if (status == statusFileIsADirectory) return {{}, EntryKind::Directory, {}, {}};
    if (status < 0) return {{}, EntryKind::Missing, {}, reason(errorOf(status))};
    return described(handle);
}

// Windows reads pipes and devices with the same calls as files.
std::string startReading(InputFile& /*file*/) {
    return {};
}

ContainingFolder containingFolder(const std::string& path) {
    const std::string target = resolvedPath(path);
    const std::size_t slash = target.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    FolderOpen opened = openNamedFolder(folder);
    if (!opened.folder) return {nullptr, {}, opened.error};
    return {std::move(opened.folder), slash == std::string::npos ? target : target.substr(slash + 1), {}};
}

ContainingFolder listedFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    FolderOpen opened = openNamedFolder(folder);
    if (!opened.folder) return {nullptr, {}, opened.error};
    return {std::move(opened.folder), slash == std::string::npos ? path : path.substr(slash + 1), {}};
}

std::optional<FileIdentity> fileIdentity(const OpenFolder& folder, const std::string& name) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    const NTSTATUS status =
        openRelative(reinterpret_cast<HANDLE>(folder.handle), wide(name),
                     {FILE_READ_ATTRIBUTES, shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, handle);
    if (status < 0) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return identityOf(information);
}

InputFile standardInput() {
    return {reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)), false};
}

ReadResult readFull(InputFile& file, std::span<std::uint8_t> buffer, std::int64_t remaining) {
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
        // A disk file reads short only at its end.
        if (static_cast<std::int64_t>(filled) == remaining) break;
    }
    return {filled, {}};
}

std::string rewindInput(InputFile& file) {
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(handleOf(file), start, nullptr, FILE_BEGIN)) return reason(GetLastError());
    return {};
}

void closeFile(InputFile& file) {
    if (file.owned && file.handle != -1) CloseHandle(handleOf(file));
    file = {};
}

// Drive letters, shares and junctions make "the folders above" another question there.
std::optional<std::string> realPath(const std::string& /*path*/) {
    return std::nullopt;
}

PathKind pathKind(const std::string& path, Links links) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = GetLastError();
        return {EntryKind::Missing, reason(code),
                code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND};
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
    return identityOf(information);
}

namespace {

// The 128-bit file id, folded into 64 bits: NTFS's ids have their upper half zero, so theirs
// are kept exactly.
std::uint64_t foldedId(const FILE_ID_128& id) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, id.Identifier, sizeof low);
    std::memcpy(&high, id.Identifier + sizeof low, sizeof high);
    return low ^ high;
}

// Asked through GetFileInformationByHandleEx, which Wine answers for a standard handle that it
// made from a Unix descriptor, where GetFileInformationByHandle fails.
OpenedFile describeHandle(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) return {EntryKind::Other, {}};
    FILE_STANDARD_INFO standard{};
    FILE_ID_INFO id{};
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        return {};
    }
    return {standard.Directory ? EntryKind::Directory : EntryKind::File,
            {id.VolumeSerialNumber, foldedId(id.FileId)}};
}

}  // namespace

OpenedFile describeOpened(const InputFile& file) {
    return describeHandle(handleOf(file));
}

OpenedFile describeOpening(const OpenResult& opened) {
    return describeHandle(handleOf(opened.file));
}

std::optional<FileIdentity> streamFileIdentity(Stream stream) {
    const HANDLE handle = GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const OpenedFile opened = describeHandle(handle);
    if (opened.kind != EntryKind::File) return std::nullopt;
    return opened.identity;
}

bool isStreamFile(const FileIdentity& file, const FileIdentity& stream) {
    // Wine gives no volume (0) for a standard handle it made from a Unix descriptor; the file id
    // alone then decides, and at worst a file is skipped that need not be.
    return file.file == stream.file && (file.volume == stream.volume || stream.volume == 0);
}

// Through the folder's handle: its path may be one no pattern can be added to (a drive's current
// folder, "Y:"; a "\\?\" path, where '/' is no separator), and the folder may have been renamed.
// The reparse tag of an entry is in EaSize, as FindFirstFileW's dwReserved0 gives it.
FolderListing listFolder(const OpenFolder& folder) {
    FolderListing listing;
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    for (bool restart = true;; restart = false) {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status =
            NtQueryDirectoryFile(reinterpret_cast<HANDLE>(folder.handle), nullptr, nullptr, nullptr, &io,
                                 buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)),
                                 FileFullDirectoryInformation, FALSE, nullptr, restart ? TRUE : FALSE);
        // A drive's root has no "." and "..": empty, it has nothing to list from the start.
        if (status == statusNoMoreFiles || (restart && status == statusNoSuchFile)) break;
        if (status < 0) {
            listing.error = reason(errorOf(status));
            listing.entries.clear();
            break;
        }
        const auto* at = reinterpret_cast<const std::uint8_t*>(buffer.data());
        for (;;) {
            FILE_FULL_DIR_INFORMATION entry{};
            std::memcpy(&entry, at, offsetof(FILE_FULL_DIR_INFORMATION, FileName));
            std::wstring name(entry.FileNameLength / sizeof(wchar_t), L'\0');
            std::memcpy(name.data(), at + offsetof(FILE_FULL_DIR_INFORMATION, FileName),
                        entry.FileNameLength);
            if (name != L"." && name != L"..") {
                listing.entries.push_back({narrow(name), kindOf(entry.FileAttributes, entry.EaSize)});
            }
            if (entry.NextEntryOffset == 0) break;
            at += entry.NextEntryOffset;
        }
    }
    return listing;
}

std::string upperCaseName(const std::string& name) {
    std::wstring text = wide(name);
    if (text.empty()) return name;
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(),
                                     static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return name;
    std::wstring upper(static_cast<std::size_t>(length), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                  upper.data(), length, nullptr, nullptr, 0);
    return narrow(upper);
}

namespace {

// A console shows UTF-16 as it is; the bytes of WriteFile it would read in its code page.
std::string writeConsole(HANDLE console, std::string_view text) {
    const std::wstring wideText = native::wideFromUtf8(text, native::Surrogates::Kept).value_or(L"");
    std::wstring_view left = wideText;
    while (!left.empty()) {
        // Older consoles refuse a single write beyond some tens of kilobytes.
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(left.size(), 8192));
        DWORD written = 0;
        if (WriteConsoleW(console, left.data(), asked, &written, nullptr) == 0) return reason(GetLastError());
        if (written == 0) return reason(ERROR_WRITE_FAULT);
        left.remove_prefix(written);
    }
    return {};
}

}  // namespace

std::string writeStream(Stream stream, std::string_view bytes) {
    const HANDLE handle = GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // Names are kept as WTF-8; an unpaired surrogate in one is shown as U+FFFD.
    const std::string shown = native::printable(bytes);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0) return writeConsole(handle, shown);
    const DWORD error =
        native::writeWhole(handle, {reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size()});
    if (error == 0) return {};
    // A reader that has gone away ends the run quietly, as SIGPIPE does elsewhere.
    if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) ExitProcess(141);
    return reason(error);
}

std::vector<std::string> programArguments(int argc, char** argv) {
    if (auto arguments = native::programArguments()) return std::move(*arguments);
    return std::vector<std::string>(argv, argv + argc);
}

void startProcess() {
    // Windows has no SIGXFSZ; a refused write comes back as an error already. A closed standard
    // handle is null, and no file opened later takes its place.
}

}  // namespace crlscan
