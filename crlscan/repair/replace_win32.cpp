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
#include "crlscan/system/ntopen_win32.h"
#include "native/errors.h"
#include "native/utf16.h"
#include "native/writeall.h"

namespace crlscan {

void (*afterMoveRefused)() = nullptr;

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

constexpr NTSTATUS statusNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS statusAccessDenied = static_cast<NTSTATUS>(0xC0000022L);
constexpr NTSTATUS statusSharingViolation = static_cast<NTSTATUS>(0xC0000043L);

HANDLE handleOf(const Folder& folder) {
    return reinterpret_cast<HANDLE>(folder->handle);
}

// A folder's path as the user would write it, for messages: as the walk reached it, or as the
// system resolved a name given.
std::string shown(const OpenFolder& folder) {
    std::string path = folder.path;
    if (path.starts_with("\\\\?\\UNC\\")) path = "\\\\" + path.substr(8);
    if (path.starts_with("\\\\?\\")) path = path.substr(4);
    if (path.size() > 1 && (path.ends_with('/') || path.ends_with('\\')) && !path.ends_with(":\\")) {
        path.pop_back();
    }
    return path;
}

bool writeAll(HANDLE file, const Bytes& bytes) {
    const DWORD error = native::writeWhole(file, bytes, blockSize);
    if (error == 0) return true;
    SetLastError(error);  // the callers read the reason as the last error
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
DWORD createTemp(HANDLE folder, const std::wstring& fullName, DWORD attributes, HANDLE& file,
                 std::wstring& temp) {
    std::wstring name = fullName.substr(0, longestName - 1 - tempSuffixLength);
    // Not half a character: a high surrogate cut from its low one goes too.
    if (name.size() < fullName.size() && !name.empty() && name.back() >= 0xd800 && name.back() <= 0xdbff) {
        name.pop_back();
    }
    NTSTATUS status = statusNameCollision;
    for (int attempt = 0; attempt < tempAttempts && status == statusNameCollision; ++attempt) {
        unsigned int random = 0;
        unsigned int more = 0;
        if (rand_s(&random) != 0 || rand_s(&more) != 0) return ERROR_GEN_FAILURE;
        wchar_t suffix[32];
        std::swprintf(suffix, 32, L".crlscan-%08x%04x", random, more & 0xffffu);
        const std::wstring candidate = L"." + name + suffix;
        // Shared with nobody while it is written; READ_CONTROL and WRITE_DAC carry the access list
        // over, DELETE lets it be renamed or removed through this handle.
        status = openRelative(folder, candidate,
                              {GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE, 0,
                               FILE_CREATE, FILE_NON_DIRECTORY_FILE, attributes},
                              file);
        if (status >= 0) {
            temp = candidate;  // only a name this run created, never another program's
            return ERROR_SUCCESS;
        }
    }
    return errorOf(status);
}

// Removed through its handle, which must then be closed: no name is looked up again.
bool removeOpened(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

struct OriginalFile {
    Handle in;
    Folder folder;  // where its name is, and where it is replaced
    std::wstring name;
    BY_HANDLE_FILE_INFORMATION info;          // when opened
    mutable DWORD unflushed = ERROR_SUCCESS;  // the renamed file's flush, for flushMove
};

// Kept open until the rename, which is made through its handle.
struct TemporaryFile {
    Handle out;
    std::string shown;     // its path, for messages
    bool created = false;  // the file is this run's, and stays so until the move
};

void CloseFile::operator()(OriginalFile* file) const {
    delete file;
}

void CloseFile::operator()(TemporaryFile* file) const {
    if (file->created) removeOpened(file->out.handle);
    delete file;
}

namespace {

// Whether the name still leads to the file the check read.
bool sameFile(const InputFile& checked, const BY_HANDLE_FILE_INFORMATION& opened) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(reinterpret_cast<HANDLE>(checked.handle), &information) != 0 &&
           information.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
           information.nFileIndexHigh == opened.nFileIndexHigh &&
           information.nFileIndexLow == opened.nFileIndexLow;
}

// The name in its folder, opened again as it is (a link not followed, so that it cannot pass for
// the file it leads to). Others may read it meanwhile, and the move may replace it; nobody may
// write it. The reason when it cannot be opened.
std::string openByName(OriginalFile& file, const RepairTarget& target) {
    if (!toWide(target.name, file.name) || file.name.empty()) return reason(ERROR_INVALID_NAME);
    const NTSTATUS status =
        openRelative(handleOf(target.folder), file.name,
                     {GENERIC_READ | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_OPEN,
                      FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY | FILE_OPEN_REPARSE_POINT},
                     file.in.handle);
    if (status == statusFileIsADirectory) return "Is a directory";
    if (status < 0) return reason(errorOf(status));
    return {};
}

}  // namespace

Original openOriginal(const RepairTarget& target, std::string& error) {
    Original file(new OriginalFile{});
    file->folder = target.folder;
    error = openByName(*file, target);
    if (!error.empty()) return nullptr;
    if (GetFileType(file->in.handle) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(file->in.handle, &file->info) == 0 ||
        (file->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "not a regular file; not rewritten";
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
    const DWORD attributes = (original.info.dwFileAttributes & keptAttributes) | FILE_ATTRIBUTE_NORMAL;
    Temporary temp(new TemporaryFile);
    std::wstring name;
    if (const DWORD failure =
            createTemp(handleOf(original.folder), original.name, attributes, temp->out.handle, name);
        failure != ERROR_SUCCESS) {
        error = reason(("cannot create a temporary file in " + shown(*original.folder)).c_str(), failure);
        return nullptr;
    }
    temp->created = true;
    temp->shown = shown(*original.folder) + '\\' + toUtf8(name);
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

// Flushed only: the rename is made through this handle, which closes after it.
bool closeTemporary(TemporaryFile& temp, std::string& error) {
    if (FlushFileBuffers(temp.out.handle) == 0) {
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

// Renamed through its handle to the old file's name in the same folder's handle, the name taken
// as it is: no path is looked up. Through ntdll, since Wine's SetFileInformationByHandle makes a
// DOS path of the name (and so a device of "con") and then refuses the folder's handle with it;
// FILE_RENAME_INFO is laid out as the FILE_RENAME_INFORMATION it passes on.
bool moveIntoPlace(TemporaryFile& temp, const OriginalFile& original, std::string& error) {
    const std::size_t nameBytes = original.name.size() * sizeof(wchar_t);
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = handleOf(original.folder);
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, original.name.data(), nameBytes);
    // A replacing move fails while any handle is open on the old file, even one that shares
    // everything and asks for no access: another program's glance (an indexer, a virus scanner,
    // this run's own look at a later name of the same file) lasts a moment. Tried again a few
    // times, some 130 ms in all, before the refusal counts.
    NTSTATUS status = 0;
    for (DWORD pause = 1;; pause *= 2) {
        IO_STATUS_BLOCK io{};
        status = NtSetInformationFile(temp.out.handle, &io, rename, static_cast<ULONG>(buffer.size()),
                                      FileRenameInformation);
        if ((status != statusAccessDenied && status != statusSharingViolation) || pause > 64) break;
        if (afterMoveRefused != nullptr) afterMoveRefused();
        Sleep(pause);
    }
    if (status < 0) {
        error = reason("cannot replace the file", errorOf(status));
        return false;
    }
    temp.created = false;
    // As MOVEFILE_WRITE_THROUGH did: the renamed entry written through before the handle goes.
    if (FlushFileBuffers(temp.out.handle) == 0) original.unflushed = GetLastError();
    temp.out.release();
    return true;
}

// The handle last: a file is removed through it when it closes.
void discardTemporary(TemporaryFile& temp, std::string& error) {
    if (!temp.created) return;
    if (!removeOpened(temp.out.handle)) {
        const DWORD failure = GetLastError();  // before the message's allocation
        error += "; " + reason(("cannot remove the temporary file " + temp.shown).c_str(), failure);
    }
    temp.out.release();
    temp.created = false;
}

// Until the move no other program could write the file, and the move replaces no file still
// open elsewhere: no change can be lost.
bool keptEveryChange(const OriginalFile& /*original*/, std::string& /*error*/) {
    return true;
}

// The file was flushed through its handle right after the rename.
bool flushMove(const OriginalFile& original, std::string& error) {
    if (original.unflushed == ERROR_SUCCESS) return true;
    error = reason("cannot flush the rename", original.unflushed);
    return false;
}

}  // namespace crlscan
