// SPDX-License-Identifier: BSD-2-Clause
// The in-place rewrite on Windows: the only code of the repair that calls the system. Windows
// has no mode bits to keep; the new file gets the old one's access list (and its owner and group
// where this process may set them) and its hidden, system and archive attributes.
#define _CRT_RAND_S  // rand_s: the temporary file's name from the system's random source
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "crlscan/repair/repairpasses.h"
#include "crlscan/repair/replace.h"
#include "native/errors.h"
#include "native/utf16.h"
#include "native/writeall.h"

namespace crlscan {

using engine::CheckTable;

namespace {

using Bytes = std::vector<std::uint8_t>;

// As on POSIX systems: cheap system calls beside the repair, caches not overrun.
constexpr DWORD blockSize = 256 * 1024;
constexpr int tempAttempts = 100;
// A folder entry's name holds at most 255 UTF-16 units; the temporary name keeps within it.
constexpr std::size_t longestName = 255;
constexpr std::size_t tempSuffixLength = 9 + 12;  // ".crlscan-" and twelve hex digits
constexpr DWORD keptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The reasons in the words the POSIX build gives for the same trouble, so that scripts and
// users meet one set of messages.
std::string reason(DWORD error) {
    return native::win32ErrorWords(error);
}

std::string reason(const char* doing, DWORD error) {
    return std::string(doing) + ": " + reason(error);
}

struct Handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Handle() { release(); }
    bool release() {
        if (handle == INVALID_HANDLE_VALUE) return true;
        const bool closed = CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }
};

// The temporary file goes on every way out, an exception's too, unless it took the file's place.
// Declared before the handle that writes it, so that the handle is closed first.
struct TempFile {
    std::wstring path;
    bool moved = false;
    ~TempFile() {
        if (!path.empty() && !moved) DeleteFileW(path.c_str());
    }
};

// A name the walk read from a folder comes back exactly, unpaired surrogates included.
bool toWide(const std::string& text, std::wstring& wide) {
    std::optional<std::wstring> converted = native::wideFromUtf8(text, native::Surrogates::Kept);
    if (!converted) return false;
    wide = std::move(*converted);
    return true;
}

std::string toUtf8(const std::wstring& wide) {
    return native::utf8FromWide(wide, native::Surrogates::Kept).value_or("");
}

constexpr DWORD longestPath = 32768;

bool sameFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
    BY_HANDLE_FILE_INFORMATION other{};
    return GetFileInformationByHandle(file, &other) != 0 &&
           other.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
           other.nFileIndexHigh == info.nFileIndexHigh && other.nFileIndexLow == info.nFileIndexLow;
}

// Wine cannot give the final path of a long name (ERROR_MORE_DATA), though it knows the path
// within the volume: that path on the given name's volume, if it leads to the same file.
bool pathWithinVolume(HANDLE file, const std::wstring& given, const BY_HANDLE_FILE_INFORMATION& info,
                      std::wstring& path) {
    std::vector<wchar_t> full(longestPath);
    std::vector<wchar_t> volume(longestPath);
    if (GetFullPathNameW(given.c_str(), longestPath, full.data(), nullptr) == 0 ||
        GetVolumePathNameW(full.data(), volume.data(), longestPath) == 0) {
        return false;
    }
    std::vector<std::uint8_t> buffer(sizeof(FILE_NAME_INFO) + 2 * longestPath);
    if (GetFileInformationByHandleEx(file, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size())) ==
        0) {
        return false;
    }
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    std::wstring root = volume.data();
    if (!root.empty() && root.back() == L'\\') root.pop_back();
    if (root.compare(0, 4, L"\\\\?\\") != 0) root.insert(0, L"\\\\?\\");
    path = root + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
    const Handle found{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr)};
    if (found.handle != INVALID_HANDLE_VALUE && sameFile(found.handle, info)) return true;
    SetLastError(ERROR_MORE_DATA);
    return false;
}

// The path of the file the handle has open, links followed: the file to be replaced.
bool finalPath(HANDLE file, const std::wstring& given, const BY_HANDLE_FILE_INFORMATION& info,
               std::wstring& path) {
    std::vector<wchar_t> buffer(longestPath);
    const DWORD length =
        GetFinalPathNameByHandleW(file, buffer.data(), longestPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return GetLastError() == ERROR_MORE_DATA && pathWithinVolume(file, given, info, path);
    if (length >= longestPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    path.assign(buffer.data(), length);
    return true;
}

// A folder's path as the user would write it, for messages.
std::string shown(const std::wstring& path) {
    const std::wstring unc = L"\\\\?\\UNC\\";
    const std::wstring local = L"\\\\?\\";
    if (path.compare(0, unc.size(), unc) == 0) return "\\\\" + toUtf8(path.substr(unc.size()));
    if (path.compare(0, local.size(), local) == 0) return toUtf8(path.substr(local.size()));
    return toUtf8(path);
}

// The next block, or 0 at the end; nullopt on a failed read.
std::optional<std::size_t> readBlock(HANDLE file, Bytes& block) {
    DWORD got = 0;
    if (ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) == 0)
        return std::nullopt;
    return got;
}

bool writeAll(HANDLE file, const Bytes& bytes) {
    const native::WriteAllResult result = native::writeAll(bytes, [file](std::span<const std::uint8_t> rest) {
        return native::writeToHandle(file, rest.first(std::min<std::size_t>(rest.size(), blockSize)));
    });
    // The callers read the reason as the last error.
    switch (result.outcome) {
        case native::WriteOutcome::Written: return true;
        case native::WriteOutcome::Refused: SetLastError(static_cast<DWORD>(result.error)); break;
        case native::WriteOutcome::NothingTaken: SetLastError(ERROR_HANDLE_DISK_FULL); break;
    }
    return false;
}

// Whether the repair would change any byte, read up to the first change only.
bool wouldChange(HANDLE file, FixPolicy policy, const CheckTable& table, Bytes& block, Bytes& scratch,
                 std::string& error) {
    bool changed = false;
    const auto read = [file](Bytes& into) { return readBlock(file, into); };
    if (findChange(policy, table, read, block, scratch, changed) != PassOutcome::Done) {
        error = reason("read error", GetLastError());
    }
    return changed;
}

std::string writeRepairedCopy(HANDLE in, HANDLE out, FixPolicy policy, const CheckTable& table, Bytes& block,
                              Bytes& repaired) {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(in, start, nullptr, FILE_BEGIN) == 0) {
        return reason("cannot read the file again", GetLastError());
    }
    const auto read = [in](Bytes& into) { return readBlock(in, into); };
    const auto write = [out](const Bytes& bytes) { return writeAll(out, bytes); };
    switch (writeRepaired(policy, table, read, write, block, repaired)) {
        case PassOutcome::Done: return {};
        case PassOutcome::ReadFailed: return reason("read error", GetLastError());
        case PassOutcome::WriteFailed: return reason("cannot write the repaired copy", GetLastError());
    }
    return {};
}

// A file's security descriptor as GetSecurityInfo gives it: owner, group, access list (DACL)
// and whether that list is shielded from the folder's inheritance.
struct Security {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;  // null: no list at all, which lets everyone in
    bool isProtected = false;
    Security() = default;
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;
    ~Security() {
        if (descriptor != nullptr) LocalFree(descriptor);
    }
};

constexpr SECURITY_INFORMATION ownerGroupDacl =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

DWORD readSecurity(HANDLE file, Security& security) {
    const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, ownerGroupDacl, &security.owner,
                                        &security.group, &security.dacl, nullptr, &security.descriptor);
    if (error != ERROR_SUCCESS) return error;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(security.descriptor, &control, &revision) == 0) return GetLastError();
    security.isProtected = (control & SE_DACL_PROTECTED) != 0;
    return ERROR_SUCCESS;
}

// The same entries in the same order, byte for byte: what the system checks access against.
bool sameDacl(const Security& a, const Security& b) {
    if (a.isProtected != b.isProtected) return false;
    if (a.dacl == nullptr || b.dacl == nullptr) return a.dacl == b.dacl;
    if (a.dacl->AceCount != b.dacl->AceCount) return false;
    for (DWORD index = 0; index < a.dacl->AceCount; ++index) {
        void* left = nullptr;
        void* right = nullptr;
        if (GetAce(a.dacl, index, &left) == 0 || GetAce(b.dacl, index, &right) == 0) return false;
        const WORD size = static_cast<const ACE_HEADER*>(left)->AceSize;
        if (size != static_cast<const ACE_HEADER*>(right)->AceSize || std::memcmp(left, right, size) != 0) {
            return false;
        }
    }
    return true;
}

// The entries set on the file itself, without those it inherits: an unshielded list is given
// only these, and the system adds what the folder passes on, as it did for the old file.
bool explicitEntries(const ACL& dacl, std::vector<std::uint8_t>& storage) {
    std::vector<const ACE_HEADER*> kept;
    DWORD size = sizeof(ACL);
    for (DWORD index = 0; index < dacl.AceCount; ++index) {
        void* ace = nullptr;
        if (GetAce(const_cast<ACL*>(&dacl), index, &ace) == 0) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if ((header->AceFlags & INHERITED_ACE) != 0) continue;
        kept.push_back(header);
        size += header->AceSize;
    }
    storage.assign(size, 0);
    auto* list = reinterpret_cast<ACL*>(storage.data());
    if (InitializeAcl(list, size, dacl.AclRevision) == 0) return false;
    for (const ACE_HEADER* header : kept) {
        if (AddAce(list, dacl.AclRevision, MAXDWORD, const_cast<ACE_HEADER*>(header), header->AceSize) == 0) {
            return false;
        }
    }
    return true;
}

// Wine keeps no access lists: it shows one made from a file's Unix mode bits, and sets one by
// changing them, giving the group the owner's rights and everyone the right to run the file.
// There a list is never set: a file whose list a new file would not get is refused.
bool listsAreModeBits() {
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// In the words the POSIX build gives a file system that cannot hold the list.
constexpr const char* listNotKept = "cannot keep its access control list: Operation not supported";

// The old file's access on the new one, before a byte is written to it: the rename must never
// let in anyone the old file kept out. The list is set only where it differs from the one the
// new file was given, and then read back: a system that accepts a list but keeps another refuses
// the rewrite. Owner and group follow where this process may set them; elsewhere this user owns
// the new file, as any program that writes a new copy does.
std::string keepSecurity(HANDLE original, HANDLE temp) {
    Security old;
    if (const DWORD error = readSecurity(original, old); error != ERROR_SUCCESS) {
        return reason("cannot read its access control list", error);
    }
    Security fresh;
    if (const DWORD error = readSecurity(temp, fresh); error != ERROR_SUCCESS) {
        return reason("cannot keep its access control list", error);
    }
    if (!sameDacl(old, fresh)) {
        if (listsAreModeBits()) return listNotKept;
        std::vector<std::uint8_t> storage;
        PACL given = old.dacl;
        if (old.dacl != nullptr && !old.isProtected) {
            if (!explicitEntries(*old.dacl, storage))
                return reason("cannot keep its access control list", GetLastError());
            given = reinterpret_cast<PACL>(storage.data());
        }
        const SECURITY_INFORMATION which =
            DACL_SECURITY_INFORMATION |
            (old.isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
        if (const DWORD error =
                SetSecurityInfo(temp, SE_FILE_OBJECT, which, nullptr, nullptr, given, nullptr);
            error != ERROR_SUCCESS) {
            return reason("cannot keep its access control list", error);
        }
        Security now;
        if (const DWORD error = readSecurity(temp, now); error != ERROR_SUCCESS) {
            return reason("cannot keep its access control list", error);
        }
        if (!sameDacl(old, now)) return listNotKept;
    }
    // Refused without the privilege to give a file away: not trouble, as for a user on POSIX.
    if (old.owner != nullptr && fresh.owner != nullptr && EqualSid(old.owner, fresh.owner) == 0) {
        (void)SetSecurityInfo(temp, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, old.owner, nullptr, nullptr,
                              nullptr);
    }
    if (old.group != nullptr && fresh.group != nullptr && EqualSid(old.group, fresh.group) == 0) {
        (void)SetSecurityInfo(temp, SE_FILE_OBJECT, GROUP_SECURITY_INFORMATION, nullptr, old.group, nullptr,
                              nullptr);
    }
    return {};
}

// A new, hidden-named file beside the target, created only if no such name exists yet.
HANDLE createTemp(const std::wstring& folder, const std::wstring& fullName, DWORD attributes,
                  std::wstring& temp) {
    std::wstring name = fullName.substr(0, longestName - 1 - tempSuffixLength);
    // Not half a character: a high surrogate cut from its low one goes too.
    if (name.size() < fullName.size() && !name.empty() && name.back() >= 0xd800 && name.back() <= 0xdbff) {
        name.pop_back();
    }
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < tempAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
        unsigned int random = 0;
        unsigned int more = 0;
        if (rand_s(&random) != 0 || rand_s(&more) != 0) {
            SetLastError(ERROR_GEN_FAILURE);
            return INVALID_HANDLE_VALUE;
        }
        wchar_t suffix[32];
        std::swprintf(suffix, 32, L".crlscan-%08x%04x", random, more & 0xffffu);
        const std::wstring candidate = folder + L"\\." + name + suffix;
        // Shared with nobody while it is written; READ_CONTROL and WRITE_DAC carry the access list over.
        const HANDLE file =
            CreateFileW(candidate.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0, nullptr,
                        CREATE_NEW, attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            temp = candidate;  // only a name this run created, never another program's
            return file;
        }
        error = GetLastError();
    }
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

std::string replaceFrom(Handle& in, const std::wstring& target, DWORD attributes, FixPolicy policy,
                        const CheckTable& table, Bytes& block, Bytes& repaired) {
    const std::size_t slash = target.find_last_of(L'\\');
    const std::wstring folder = target.substr(0, slash);
    const std::wstring name = target.substr(slash + 1);
    TempFile temp;
    Handle out{createTemp(folder, name, (attributes & keptAttributes) | FILE_ATTRIBUTE_NORMAL, temp.path)};
    if (out.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return reason(("cannot create a temporary file in " + shown(folder)).c_str(), error);
    }
    std::string error = keepSecurity(in.handle, out.handle);
    if (error.empty()) error = writeRepairedCopy(in.handle, out.handle, policy, table, block, repaired);
    if (error.empty() && FlushFileBuffers(out.handle) == 0) {
        error = reason("cannot write the repaired copy", GetLastError());
    }
    if (error.empty() && !out.release()) error = reason("cannot write the repaired copy", GetLastError());
    // The file is let go only now: until here no other program could write it.
    in.release();
    out.release();
    if (error.empty()) {
        temp.moved = MoveFileExW(temp.path.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!temp.moved) error = reason("cannot replace the file", GetLastError());
    }
    return error;
}

}  // namespace

ReplaceResult replaceWithRepair(const std::string& path, FixPolicy policy, const CheckTable& table,
                                HardLinks links) {
    std::wstring wide;
    if (!toWide(path, wide) || wide.empty()) return {false, reason(ERROR_INVALID_NAME)};
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {false, reason(GetLastError())};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {false, "Is a directory"};

    // Others may read it meanwhile, and the rename may replace it; nobody may write it.
    Handle in{CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (in.handle == INVALID_HANDLE_VALUE) return {false, reason(GetLastError())};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(in.handle) != FILE_TYPE_DISK || GetFileInformationByHandle(in.handle, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {false, "not a regular file; not rewritten"};
    }
    std::wstring target;
    if (!finalPath(in.handle, wide, info, target)) return {false, reason(GetLastError())};

    Bytes block(blockSize);
    Bytes repaired;
    repaired.reserve(2 * blockSize + 1);
    std::string error;
    if (!wouldChange(in.handle, policy, table, block, repaired, error)) return {false, error};
    if (info.nNumberOfLinks > 1 && links == HardLinks::Refuse) {
        return {false, hardLinksRefused(info.nNumberOfLinks)};
    }
    // The replacing move would fail on it; say why in the words a refused write gets.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return {false, reason(ERROR_ACCESS_DENIED)};
    error = replaceFrom(in, target, info.dwFileAttributes, policy, table, block, repaired);
    if (!error.empty()) return {false, error};
    return {true, {}};
}

}  // namespace crlscan
