// SPDX-License-Identifier: BSD-2-Clause
// The primitives of the in-place rewrite on Windows: the only code of the repair that calls the
// system there. Windows has no mode bits to keep; the new file gets the old one's access list
// (and its owner and group where this process may set them) and its hidden, system and archive
// attributes.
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

#include "crlscan/repair/replacesystem.h"
#include "native/errors.h"
#include "native/utf16.h"
#include "native/writeall.h"

namespace crlscan {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The most handed to one WriteFile: a block's worth, as the flow reads them.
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
// ERROR_SUCCESS, or the error of the call that failed.
DWORD pathWithinVolume(HANDLE file, const std::wstring& given, const BY_HANDLE_FILE_INFORMATION& info,
                       std::wstring& path) {
    std::vector<wchar_t> full(longestPath);
    std::vector<wchar_t> volume(longestPath);
    if (GetFullPathNameW(given.c_str(), longestPath, full.data(), nullptr) == 0 ||
        GetVolumePathNameW(full.data(), volume.data(), longestPath) == 0) {
        return GetLastError();
    }
    std::vector<std::uint8_t> buffer(sizeof(FILE_NAME_INFO) + 2 * longestPath);
    if (GetFileInformationByHandleEx(file, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size())) ==
        0) {
        return GetLastError();
    }
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    std::wstring root = volume.data();
    if (!root.empty() && root.back() == L'\\') root.pop_back();
    if (root.compare(0, 4, L"\\\\?\\") != 0) root.insert(0, L"\\\\?\\");
    path = root + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
    const Handle found{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr)};
    if (found.handle != INVALID_HANDLE_VALUE && sameFile(found.handle, info)) return ERROR_SUCCESS;
    return ERROR_MORE_DATA;
}

// The path of the file the handle has open, links followed: the file to be replaced.
// ERROR_SUCCESS, or the error of the call that failed.
DWORD finalPath(HANDLE file, const std::wstring& given, const BY_HANDLE_FILE_INFORMATION& info,
                std::wstring& path) {
    std::vector<wchar_t> buffer(longestPath);
    const DWORD length =
        GetFinalPathNameByHandleW(file, buffer.data(), longestPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
        const DWORD error = GetLastError();
        return error == ERROR_MORE_DATA ? pathWithinVolume(file, given, info, path) : error;
    }
    if (length >= longestPath) return ERROR_FILENAME_EXCED_RANGE;
    path.assign(buffer.data(), length);
    return ERROR_SUCCESS;
}

// A folder's path as the user would write it, for messages.
std::string shown(const std::wstring& path) {
    const std::wstring unc = L"\\\\?\\UNC\\";
    const std::wstring local = L"\\\\?\\";
    if (path.compare(0, unc.size(), unc) == 0) return "\\\\" + toUtf8(path.substr(unc.size()));
    if (path.compare(0, local.size(), local) == 0) return toUtf8(path.substr(local.size()));
    return toUtf8(path);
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
// ERROR_SUCCESS, or the error of the call that failed.
DWORD explicitEntries(const ACL& dacl, std::vector<std::uint8_t>& storage) {
    std::vector<const ACE_HEADER*> kept;
    DWORD size = sizeof(ACL);
    for (DWORD index = 0; index < dacl.AceCount; ++index) {
        void* ace = nullptr;
        if (GetAce(const_cast<ACL*>(&dacl), index, &ace) == 0) return GetLastError();
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if ((header->AceFlags & INHERITED_ACE) != 0) continue;
        kept.push_back(header);
        size += header->AceSize;
    }
    storage.assign(size, 0);
    auto* list = reinterpret_cast<ACL*>(storage.data());
    if (InitializeAcl(list, size, dacl.AclRevision) == 0) return GetLastError();
    for (const ACE_HEADER* header : kept) {
        if (AddAce(list, dacl.AclRevision, MAXDWORD, const_cast<ACE_HEADER*>(header), header->AceSize) == 0) {
            return GetLastError();
        }
    }
    return ERROR_SUCCESS;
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
            if (const DWORD error = explicitEntries(*old.dacl, storage); error != ERROR_SUCCESS) {
                return reason("cannot keep its access control list", error);
            }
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

// A new, hidden-named file beside the target, created only if no such name exists yet: its
// handle and name, or the error of the call that failed.
DWORD createTemp(const std::wstring& folder, const std::wstring& fullName, DWORD attributes, HANDLE& file,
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
        if (rand_s(&random) != 0 || rand_s(&more) != 0) return ERROR_GEN_FAILURE;
        wchar_t suffix[32];
        std::swprintf(suffix, 32, L".crlscan-%08x%04x", random, more & 0xffffu);
        const std::wstring candidate = folder + L"\\." + name + suffix;
        // Shared with nobody while it is written; READ_CONTROL and WRITE_DAC carry the access list over.
        file = CreateFileW(candidate.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0,
                           nullptr, CREATE_NEW, attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            temp = candidate;  // only a name this run created, never another program's
            return ERROR_SUCCESS;
        }
        error = GetLastError();
    }
    return error;
}

}  // namespace

struct OriginalFile {
    Handle in;
    std::wstring target;              // links followed
    BY_HANDLE_FILE_INFORMATION info;  // when opened
};

struct TemporaryFile {
    Handle out;
    std::wstring path;
    bool created = false;  // the name is this run's, and stays so until the move
};

void CloseFile::operator()(OriginalFile* file) const {
    delete file;
}

// The handle first: a file still open cannot be deleted.
void CloseFile::operator()(TemporaryFile* file) const {
    file->out.release();
    if (file->created) DeleteFileW(file->path.c_str());
    delete file;
}

namespace {

// The name in UTF-16, and whether it names something to open: a folder is refused unopened.
bool nameToOpen(const std::string& path, std::wstring& wide, std::string& error) {
    if (!toWide(path, wide) || wide.empty()) {
        error = reason(ERROR_INVALID_NAME);
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = reason(GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "Is a directory";
        return false;
    }
    return true;
}

}  // namespace

// Opened again by its path, for now: shared with readers alone, so that nobody writes it
// until the move, which the check's handle allows.
namespace {

// Whether the path still leads to the file the check read.
bool sameFile(const InputFile& checked, const BY_HANDLE_FILE_INFORMATION& opened) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(reinterpret_cast<HANDLE>(checked.handle), &information) != 0 &&
           information.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
           information.nFileIndexHigh == opened.nFileIndexHigh &&
           information.nFileIndexLow == opened.nFileIndexLow;
}

}  // namespace

Original openOriginal(const RepairTarget& target, std::string& error) {
    std::wstring wide;
    if (!nameToOpen(target.path, wide, error)) return nullptr;
    Original file(new OriginalFile{});
    // Others may read it meanwhile, and the move may replace it; nobody may write it.
    file->in.handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file->in.handle == INVALID_HANDLE_VALUE) {
        error = reason(GetLastError());
        return nullptr;
    }
    if (GetFileType(file->in.handle) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(file->in.handle, &file->info) == 0 ||
        (file->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "not a regular file; not rewritten";
        return nullptr;
    }
    if (const DWORD failure = finalPath(file->in.handle, wide, file->info, file->target);
        failure != ERROR_SUCCESS) {
        error = reason(failure);
        return nullptr;
    }
    if (!sameFile(*target.file, file->info)) {
        error = "changed while being repaired; not rewritten";
        return nullptr;
    }
    // The check's handle would refuse the move; this one does all that it did.
    closeFile(*target.file);
    return file;
}

// The share mode keeps other writers out already: a file another program has open for writing
// could not be opened at all.
bool watchForWriters(OriginalFile& /*file*/, std::string& /*error*/) {
    return true;
}

std::uint64_t linkCount(const OriginalFile& file) {
    return file.info.nNumberOfLinks;
}

std::optional<std::size_t> readOriginal(OriginalFile& file, Bytes& block, std::string& error) {
    DWORD got = 0;
    if (ReadFile(file.in.handle, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) == 0) {
        error = reason("read error", GetLastError());
        return std::nullopt;
    }
    return got;
}

bool rewindOriginal(OriginalFile& file, std::string& error) {
    const LARGE_INTEGER start{};
    if (SetFilePointerEx(file.in.handle, start, nullptr, FILE_BEGIN) != 0) return true;
    error = reason("cannot read the file again", GetLastError());
    return false;
}

// The replacing move would fail on it; say why in the words a refused write gets.
bool mayReplace(const OriginalFile& file, std::string& error) {
    if ((file.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
    error = reason(ERROR_ACCESS_DENIED);
    return false;
}

Temporary createTemporary(const OriginalFile& original, std::string& error) {
    const std::size_t slash = original.target.find_last_of(L'\\');
    const std::wstring folder = original.target.substr(0, slash);
    const std::wstring name = original.target.substr(slash + 1);
    const DWORD attributes = (original.info.dwFileAttributes & keptAttributes) | FILE_ATTRIBUTE_NORMAL;
    Temporary temp(new TemporaryFile);
    if (const DWORD failure = createTemp(folder, name, attributes, temp->out.handle, temp->path);
        failure != ERROR_SUCCESS) {
        error = reason(("cannot create a temporary file in " + shown(folder)).c_str(), failure);
        return nullptr;
    }
    temp->created = true;
    return temp;
}

bool guardTemporary(const OriginalFile& original, TemporaryFile& temp, std::string& error) {
    error = keepSecurity(original.in.handle, temp.out.handle);
    return error.empty();
}

bool writeTemporary(TemporaryFile& temp, const Bytes& bytes, std::string& error) {
    if (writeAll(temp.out.handle, bytes)) return true;
    error = reason("cannot write the repaired copy", GetLastError());
    return false;
}

// Windows's sparse files are not kept: the new file is written whole, zeros and all.
std::uint64_t skipHole(OriginalFile& /*original*/) {
    return 0;
}

bool writeHole(TemporaryFile& /*temp*/, std::uint64_t /*length*/, std::string& /*error*/) {
    return true;
}

// The attributes came with the creation, the access list before the bytes: nothing is left.
bool finishTemporary(const OriginalFile& /*original*/, TemporaryFile& /*temp*/, std::string& /*error*/) {
    return true;
}

bool closeTemporary(TemporaryFile& temp, std::string& error) {
    if (FlushFileBuffers(temp.out.handle) == 0 || !temp.out.release()) {
        error = reason("cannot write the repaired copy", GetLastError());
        return false;
    }
    return true;
}

// No other program could write the file while it was open here: let go of it only now, so that
// the move may replace it.
bool releaseUnchanged(OriginalFile& original, std::string& /*error*/) {
    original.in.release();
    return true;
}

bool moveIntoPlace(TemporaryFile& temp, const OriginalFile& original, std::string& error) {
    if (MoveFileExW(temp.path.c_str(), original.target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = reason("cannot replace the file", GetLastError());
        return false;
    }
    temp.created = false;
    return true;
}

// The handle first: a file still open cannot be deleted.
void discardTemporary(TemporaryFile& temp, std::string& error) {
    if (!temp.created) return;
    temp.out.release();
    if (DeleteFileW(temp.path.c_str()) == 0) {
        const DWORD failure = GetLastError();  // before the message's allocation
        if (failure != ERROR_FILE_NOT_FOUND) {
            error += "; " + reason(("cannot remove the temporary file " + shown(temp.path)).c_str(), failure);
        }
    }
    temp.created = false;
}

// Until the move no other program could write the file, and the move replaces no file still
// open elsewhere: no change can be lost.
bool keptEveryChange(const OriginalFile& /*original*/, std::string& /*error*/) {
    return true;
}

// MOVEFILE_WRITE_THROUGH returned only once the move was on disk.
bool flushMove(const OriginalFile& /*original*/, std::string& /*error*/) {
    return true;
}

}  // namespace crlscan
