// SPDX-License-Identifier: BSD-2-Clause
#include "io/platform.h"

#include <windows.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "io/failure.h"
#include "native/arguments.h"
#include "native/errors.h"
#include "native/utf16.h"

namespace crlfix {

namespace {

// Descriptors are this layer's numbers for handles: 0-2 the standard handles; 3 and 4 the
// auxiliary and printer handles, which Windows does not give a program, so they are always
// closed; 5 and above the files the program opens.
constexpr int firstFileDescriptor = 5;
constexpr int descriptorSlots = 64;
constexpr wchar_t ctrlZ = 26;

enum class HandleKind { Other, ConsoleInput, ConsoleOutput };

struct Descriptor {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HandleKind kind = HandleKind::Other;
};

struct Platform {
    std::vector<std::string> arguments;  // UTF-8
    std::vector<char*> argumentPointers;
    std::array<Descriptor, descriptorSlots> descriptors{};
    HANDLE consoleInput = INVALID_HANDLE_VALUE;   // CONIN$, opened when first needed
    HANDLE consoleOutput = INVALID_HANDLE_VALUE;  // CONOUT$, likewise
    std::string pendingInput;                     // typed bytes the last console read had no room for
};

Platform platform;

// Typed text and arguments as UTF-8; an unpaired surrogate, which no keyboard gives, shows as
// U+FFFD.
std::string toUtf8(std::wstring_view text) {
    return native::printable(native::utf8FromWide(text, native::Surrogates::Kept).value_or(""));
}

// The widths at which the program cuts a name: the run's 50-byte name field, and the file
// layer's longest name (79 bytes), to which a reply at its prompt for a blank name is cut.
constexpr std::array<std::size_t, 2> nameWidths{50, 79};

bool isUtf8(std::string_view bytes) {
    return native::utf16FromUtf8(bytes, native::Surrogates::Refused).has_value();
}

// Bytes known to be UTF-8.
std::wstring fromUtf8(std::string_view bytes) {
    return native::wideFromUtf8(bytes, native::Surrogates::Refused).value_or(L"");
}

// Bytes in the system's ANSI code page, which only the system knows.
std::wstring fromAnsi(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, text.data(), size);
    return text;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

// Where the bytes end in the first one to three bytes of a UTF-8 sequence, cut short (a name
// cut at its width inside a character): the position of that sequence's lead byte; npos when
// they end otherwise. What comes before is not looked at.
std::size_t cutSequenceStart(std::string_view bytes) {
    std::size_t lead = bytes.size();
    while (lead > 0 && bytes.size() - lead < 3 && isContinuation(static_cast<unsigned char>(bytes[lead - 1])))
        --lead;
    if (lead == 0) return std::string_view::npos;
    --lead;
    const auto first = static_cast<unsigned char>(bytes[lead]);
    const std::size_t have = bytes.size() - lead;
    std::size_t needs = 0;
    if (first >= 0xc2 && first <= 0xdf)
        needs = 2;
    else if (first >= 0xe0 && first <= 0xef)
        needs = 3;
    else if (first >= 0xf0 && first <= 0xf4)
        needs = 4;
    if (have >= needs) return std::string_view::npos;
    // The second byte's range that keeps the sequence whole UTF-8: no overlong form, no
    // surrogate, nothing past U+10FFFF.
    if (have >= 2) {
        const auto second = static_cast<unsigned char>(bytes[lead + 1]);
        const unsigned char low = first == 0xe0 ? 0xa0 : first == 0xf0 ? 0x90 : 0x80;
        const unsigned char high = first == 0xed ? 0x9f : first == 0xf4 ? 0x8f : 0xbf;
        if (second < low || second > high) return std::string_view::npos;
    }
    return lead;
}

// The bytes of a name as the system's UTF-16. UTF-8 as a rule; a name that fills one of the
// widths it is cut to and ends in a character cut short is the UTF-8 before that character (the
// cut cannot be part of any file's name). Any other name that is no UTF-8 (a name in a file
// written by an older tool) is read in the system's ANSI code page.
std::wstring nameToWide(std::string_view name) {
    if (isUtf8(name)) return fromUtf8(name);
    if (std::find(nameWidths.begin(), nameWidths.end(), name.size()) != nameWidths.end()) {
        const std::size_t cut = cutSequenceStart(name);
        if (cut != std::string_view::npos && isUtf8(name.substr(0, cut))) {
            return fromUtf8(name.substr(0, cut));
        }
    }
    return fromAnsi(name);
}

// Bytes for the console as text. UTF-8 as a rule; where only the end is no UTF-8 (a name cut
// inside a character closes the announcement) the rest stays UTF-8 and just those bytes are
// shown in the ANSI code page, as cut; anything else that is no UTF-8 is ANSI throughout.
std::wstring textToWide(std::string_view bytes) {
    if (isUtf8(bytes)) return fromUtf8(bytes);
    const std::size_t cut = cutSequenceStart(bytes);
    if (cut != std::string_view::npos && isUtf8(bytes.substr(0, cut))) {
        return fromUtf8(bytes.substr(0, cut)) + fromAnsi(bytes.substr(cut));
    }
    return fromAnsi(bytes);
}

void keepArguments(int argc, char** argv) {
    if (const auto wide = native::programArguments()) {
        platform.arguments.assign(wide->begin() + std::min<std::ptrdiff_t>(1, std::ssize(*wide)),
                                  wide->end());
    } else {
        for (int i = 1; i < argc; ++i) platform.arguments.emplace_back(argv[i]);
    }
    for (std::string& argument : platform.arguments) platform.argumentPointers.push_back(argument.data());
}

HandleKind kindOf(HANDLE handle) {
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return HandleKind::Other;
    DWORD events = 0;
    return GetNumberOfConsoleInputEvents(handle, &events) != 0 ? HandleKind::ConsoleInput
                                                               : HandleKind::ConsoleOutput;
}

void keepStandardHandles() {
    constexpr std::array<DWORD, 3> standard{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (std::size_t fd = 0; fd < standard.size(); ++fd) {
        HANDLE handle = GetStdHandle(standard[fd]);
        // None given: refused like a closed descriptor, and no character device.
        if (handle == nullptr) handle = INVALID_HANDLE_VALUE;
        platform.descriptors[fd] = {handle, kindOf(handle)};
    }
}

Descriptor descriptorOf(int fd) {
    if (fd < 0 || fd >= descriptorSlots) return {};
    return platform.descriptors[static_cast<std::size_t>(fd)];
}

Descriptor console(HANDLE& cached, const wchar_t* name, HandleKind kind) {
    if (cached == INVALID_HANDLE_VALUE) {
        cached = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    }
    return {cached, cached == INVALID_HANDLE_VALUE ? HandleKind::Other : kind};
}

DWORD clampedSize(std::size_t size) {
    return static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
}

SysResult lastError() {
    return {0, static_cast<int>(GetLastError())};
}

// Typed text, whatever the console's code page, handed on as UTF-8.
SysResult readConsole(HANDLE handle, void* buffer, std::size_t size) {
    std::string& pending = platform.pendingInput;
    if (pending.empty()) {
        std::array<wchar_t, 512> typed{};
        DWORD got = 0;
        const auto ask = static_cast<DWORD>(std::min(size, typed.size()));
        if (ReadConsoleW(handle, typed.data(), ask, &got, nullptr) == 0) return lastError();
        // As ReadFile has it: Ctrl-Z typed first on a line is the end of the input.
        DWORD mode = 0;
        if (got > 0 && typed[0] == ctrlZ && GetConsoleMode(handle, &mode) != 0 &&
            (mode & ENABLE_PROCESSED_INPUT) != 0) {
            return {};
        }
        pending = toUtf8({typed.data(), got});
    }
    const std::size_t take = std::min(size, pending.size());
    std::memcpy(buffer, pending.data(), take);
    pending.erase(0, take);
    return {static_cast<std::int64_t>(take), 0};
}

// Text, not bytes, so that a name shows as it was typed whatever the console's code page.
SysResult writeConsole(HANDLE handle, const void* data, std::size_t size) {
    const std::wstring text = textToWide({static_cast<const char*>(data), size});
    DWORD put = 0;
    if (WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) == 0) {
        return lastError();
    }
    return {static_cast<std::int64_t>(size), 0};
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool hasDriveLetter(std::wstring_view path) {
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// The current folder in DOS form (a drive or a UNC root in front).
std::wstring currentFolder() {
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    if (startsWith(folder, L"\\\\?\\UNC\\")) return L"\\" + folder.substr(7);
    if (startsWith(folder, L"\\\\?\\")) return folder.substr(4);
    return folder;
}

// A drive-relative "D:name" is relative to that drive's own current folder, which only the
// system knows. "D:" alone holds no name the system could take for a device.
std::wstring driveFolder(std::wstring_view drive) {
    const std::wstring bare(drive.substr(0, 2));
    std::wstring folder(GetFullPathNameW(bare.c_str(), 0, nullptr, nullptr), L'\0');
    folder.resize(GetFullPathNameW(bare.c_str(), static_cast<DWORD>(folder.size()), folder.data(), nullptr));
    return folder;
}

// `name` made absolute in DOS form. Only the folder is asked of the system: it would read
// device names (COM2, LPT3.TXT) and drop trailing dots out of the name itself.
std::wstring absolutePath(const std::wstring& name) {
    if (hasDriveLetter(name)) {
        if (name.size() >= 3 && isSeparator(name[2])) return name;
        return driveFolder(name) + L"\\" + name.substr(2);
    }
    if (name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1])) return name;
    const std::wstring folder = currentFolder();
    if (!name.empty() && isSeparator(name[0])) {
        const std::size_t rootEnd =
            hasDriveLetter(folder) ? 2 : folder.find(L'\\', folder.find(L'\\', 2) + 1);
        return folder.substr(0, rootEnd) + name;
    }
    return folder + L"\\" + name;
}

// The rest of a path with its "." and ".." resolved as the system would, every other part kept
// as it is, trailing dots and blanks included.
std::wstring resolvedParts(std::wstring_view rest) {
    std::vector<std::wstring_view> parts;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = at;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        const std::wstring_view part = rest.substr(at, end - at);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        if (end >= rest.size()) break;
        at = end + 1;
    }
    std::wstring path;
    for (const std::wstring_view part : parts) path.append(L"\\").append(part);
    return path.empty() ? L"\\" : path;
}

// The `\\?\` form of a name's full path, which the system takes literally: only the names the
// file layer treats as devices are devices. A name already in `\\?\` or `\\.\` form is kept.
std::wstring systemPath(const std::string& name) {
    const std::wstring wide = nameToWide(name);
    if (startsWith(wide, L"\\\\?\\") || startsWith(wide, L"\\\\.\\")) return wide;
    const std::wstring path = absolutePath(wide);
    if (hasDriveLetter(path)) return L"\\\\?\\" + path.substr(0, 2) + resolvedParts(path.substr(2));
    // \\server\share\rest
    std::size_t shareEnd = 2;
    for (int separators = 0; shareEnd < path.size(); ++shareEnd) {
        if (isSeparator(path[shareEnd]) && ++separators == 2) break;
    }
    std::wstring root = L"\\\\?\\UNC\\" + path.substr(2, shareEnd - 2);
    std::replace(root.begin(), root.end(), L'/', L'\\');
    return root + resolvedParts(std::wstring_view(path).substr(std::min(shareEnd, path.size())));
}

DWORD desiredAccess(OpenAccess access) {
    switch (access) {
        case OpenAccess::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
        case OpenAccess::ReadOnly: return GENERIC_READ;
        case OpenAccess::WriteOnly: return GENERIC_WRITE;
    }
    return GENERIC_READ;
}

int freeDescriptor() {
    for (int fd = firstFileDescriptor; fd < descriptorSlots; ++fd) {
        if (platform.descriptors[static_cast<std::size_t>(fd)].handle == INVALID_HANDLE_VALUE) return fd;
    }
    return -1;
}

bool diskFileInformation(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &info) != 0;
}

// The volume's serial number and the file's 128-bit id; where the system lacks those (before
// Windows 8, or a file system that does not give them), the 32-bit serial and 64-bit index.
FileIdentity identityOf(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return {};
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0) {
        FileIdentity identity;
        static_assert(sizeof id.FileId.Identifier == 2 * sizeof identity.fileLow);
        std::memcpy(&identity.fileLow, id.FileId.Identifier, sizeof identity.fileLow);
        std::memcpy(&identity.fileHigh, id.FileId.Identifier + sizeof identity.fileLow,
                    sizeof identity.fileHigh);
        identity.device = id.VolumeSerialNumber;
        identity.valid = true;
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) return {};
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.fileLow = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.valid = true;
    return identity;
}

}  // namespace

void platformStart(int argc, char** argv) {
    // A missing disk or an unreadable medium is a refused open, never a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    keepArguments(argc, argv);
    keepStandardHandles();
}

std::span<char* const> platformArguments() {
    return {platform.argumentPointers.data(), platform.argumentPointers.size()};
}

bool isCharacterDevice(int fd) {
    const HANDLE handle = descriptorOf(fd).handle;
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR;
}

SysResult sysRead(int fd, void* buffer, std::size_t size) {
    Descriptor from = descriptorOf(fd);
    // A console's screen cannot be read: CON and USER read its keyboard.
    if (from.kind == HandleKind::ConsoleOutput) {
        from = console(platform.consoleInput, L"CONIN$", HandleKind::ConsoleInput);
    }
    if (from.handle == INVALID_HANDLE_VALUE) return {0, ERROR_INVALID_HANDLE};
    if (from.kind == HandleKind::ConsoleInput) return readConsole(from.handle, buffer, size);
    DWORD got = 0;
    if (ReadFile(from.handle, buffer, clampedSize(size), &got, nullptr) != 0) return {got, 0};
    // A pipe whose writer has gone is at its end.
    if (GetLastError() == ERROR_BROKEN_PIPE) return {};
    return lastError();
}

SysResult sysWrite(int fd, const void* data, std::size_t size) {
    Descriptor to = descriptorOf(fd);
    // A console's keyboard handle cannot be written: what goes to it goes to the screen.
    if (to.kind == HandleKind::ConsoleInput) {
        to = console(platform.consoleOutput, L"CONOUT$", HandleKind::ConsoleOutput);
    }
    if (to.handle == INVALID_HANDLE_VALUE) return {0, ERROR_INVALID_HANDLE};
    if (to.kind == HandleKind::ConsoleOutput) return writeConsole(to.handle, data, size);
    DWORD put = 0;
    if (WriteFile(to.handle, data, clampedSize(size), &put, nullptr) == 0) return lastError();
    return {put, 0};
}

// Missing only when the system says so: a device reached through a link has no attributes to
// give, yet it is there to be opened. The identity comes from a handle with attribute access
// only, which neither could write nor is refused by another holder's share mode.
NameInfo sysQuery(const std::string& name) {
    const std::wstring path = systemPath(name);
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        NameInfo found;
        found.exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        return found;
    }
    NameInfo found;
    found.exists = true;
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        found.identity = identityOf(handle);
        CloseHandle(handle);
    }
    return found;
}

std::string sysDeviceName(std::string_view device, std::string_view /*typed*/) {
    // Windows's own NUL and AUX, through the device namespace.
    return "\\\\.\\" + std::string(device);
}

OpenResult sysOpen(const std::string& name, OpenAccess access, OpenMode mode, Holding holding) {
    const int fd = freeDescriptor();
    if (fd < 0) return {-1, ERROR_TOO_MANY_OPEN_FILES};
    // Reading is always shared; the exclusive writer keeps other writers out through the share
    // mode, so another run holding the file fails this open with a sharing violation, which
    // cannot be told from a reader's share mode: the next access may still be granted. An input
    // may be checked while another program writes it, as on POSIX. A handle that is not
    // inherited is the close-on-exec of this system; a directory is refused as access denied.
    // Attribute access always, so the identity of the handle that writes can be read.
    const DWORD share = FILE_SHARE_READ | (holding == Holding::Shared ? FILE_SHARE_WRITE : 0);
    const HANDLE handle =
        CreateFileW(systemPath(name).c_str(), desiredAccess(access) | FILE_READ_ATTRIBUTES, share, nullptr,
                    mode == OpenMode::CreateNew ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {-1, static_cast<int>(GetLastError())};
    platform.descriptors[static_cast<std::size_t>(fd)] = {handle, kindOf(handle)};
    return {fd, 0};
}

FileIdentity sysIdentity(int fd) {
    return identityOf(descriptorOf(fd).handle);
}

bool sysSameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.valid && b.valid && a.device == b.device && a.fileLow == b.fileLow && a.fileHigh == b.fileHigh;
}

// No stream here holds bytes after the handle's last write has returned.
SysResult sysDrain(int /*fd*/) {
    return {};
}

SysResult sysCutAt(int fd, std::int64_t position) {
    const HANDLE handle = descriptorOf(fd).handle;
    if (handle == INVALID_HANDLE_VALUE) return {0, ERROR_INVALID_HANDLE};
    if (GetFileType(handle) != FILE_TYPE_DISK) return {};
    LARGE_INTEGER at{};
    at.QuadPart = position;
    if (SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(handle) == 0)
        return lastError();
    return {};
}

// FILE_ATTRIBUTE_READONLY.
bool sysReadOnlyAttribute(int fd) {
    BY_HANDLE_FILE_INFORMATION info{};
    return diskFileInformation(descriptorOf(fd).handle, info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void sysClose(int fd) {
    if (fd < firstFileDescriptor || fd >= descriptorSlots) return;
    Descriptor& slot = platform.descriptors[static_cast<std::size_t>(fd)];
    if (slot.handle != INVALID_HANDLE_VALUE) CloseHandle(slot.handle);
    slot = {};
}

void sysExit(int status) {
    ExitProcess(static_cast<UINT>(status));
}

// A Win32 error outside these kinds is 6419 for an open and 6424 for a write: ours, in the
// failure table.
std::int16_t openFailureNumber(int error) {
    switch (native::win32ErrorKind(static_cast<std::uint32_t>(error))) {
        case native::ErrorKind::NotFound: return failure::FileNotFound;
        case native::ErrorKind::AccessDenied:
        case native::ErrorKind::InUse: return failure::AccessDenied;
        case native::ErrorKind::Exists: return failure::FileExists;
        case native::ErrorKind::InvalidName: return failure::InvalidRequest;
        case native::ErrorKind::TooManyOpen: return failure::NoFreeHandle;
        case native::ErrorKind::NoMemory: return failure::NoMemory;
        default: return failure::OpenRefused;
    }
}

// A write refused by another handle's share mode is no denial of the file: refused.
std::int16_t writeFailureNumber(int error) {
    switch (native::win32ErrorKind(static_cast<std::uint32_t>(error))) {
        case native::ErrorKind::AccessDenied:
        case native::ErrorKind::BadHandle: return failure::WriteDenied;
        case native::ErrorKind::DiskFull:
        case native::ErrorKind::TooLarge: return failure::DiskFull;
        default: return failure::WriteRefused;
    }
}

}  // namespace crlfix
