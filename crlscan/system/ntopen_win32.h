// SPDX-License-Identifier: BSD-2-Clause
// Opening a name inside an open folder through ntdll, for crlscan's Windows system layer and its
// repair: the name is taken as it is, relative to the folder's handle, with no path looked up
// again and no device name, trailing dot or space turned into something else.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <string_view>

namespace crlscan {

// Not in MinGW-w64's winternl.h without ntstatus.h, whose definitions clash with windows.h's.
constexpr NTSTATUS statusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS statusNotADirectory = static_cast<NTSTATUS>(0xC0000103L);

struct RelativeOpen {
    ACCESS_MASK access = 0;
    ULONG share = 0;
    ULONG disposition = FILE_OPEN;
    ULONG options = 0;  // FILE_SYNCHRONOUS_IO_NONALERT is always added
    ULONG attributes = FILE_ATTRIBUTE_NORMAL;
};

// `name` inside `folder`, opened as `how` says. A name with a separator is refused as no single
// entry's (STATUS_OBJECT_NAME_INVALID), as is the empty one, which would be the folder itself.
inline NTSTATUS openRelative(HANDLE folder, std::wstring_view name, const RelativeOpen& how, HANDLE& opened) {
    opened = INVALID_HANDLE_VALUE;
    if (name.empty() || name.size() > 32767 || name.find_first_of(L"\\/") != std::wstring_view::npos) {
        return static_cast<NTSTATUS>(0xC0000033L);
    }
    UNICODE_STRING text{};
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    const NTSTATUS result =
        NtCreateFile(&handle, how.access | SYNCHRONIZE, &attributes, &status, nullptr, how.attributes,
                     how.share, how.disposition, how.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result >= 0) opened = handle;
    return result;
}

// In MinGW-w64's driver headers only, which clash with windows.h.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE routine,
                                               PVOID context, PIO_STATUS_BLOCK status, PVOID information,
                                               ULONG length, FILE_INFORMATION_CLASS kind, BOOLEAN single,
                                               PUNICODE_STRING name, BOOLEAN restart);
constexpr NTSTATUS statusNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS statusNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);

// The Win32 error for a status, for the words every message uses.
inline DWORD errorOf(NTSTATUS status) {
    return RtlNtStatusToDosError(status);
}

}  // namespace crlscan
