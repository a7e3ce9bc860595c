// SPDX-License-Identifier: BSD-2-Clause
// Windows reads every region: a view of a file cut short under it raises an exception in whatever
// thread touches it, which the check's threads would each have to catch.
#include <windows.h>

#include <algorithm>

#include "crlscan/system/regions.h"
#include "native/errors.h"

namespace crlscan {

namespace {

HANDLE handleOf(const InputFile& file) {
    return reinterpret_cast<HANDLE>(file.handle);
}

}  // namespace

FileExtent fileExtent(const InputFile& file) {
    LARGE_INTEGER size{};
    if (GetFileType(handleOf(file)) != FILE_TYPE_DISK || !GetFileSizeEx(handleOf(file), &size)) return {};
    // Only a file on a network share has a remote protocol.
    FILE_REMOTE_PROTOCOL_INFO remote{};
    const bool local =
        !GetFileInformationByHandleEx(handleOf(file), FileRemoteProtocolInfo, &remote, sizeof remote);
    return {true, static_cast<std::int64_t>(size.QuadPart), local};
}

// With an offset of its own, each read leaves the others' alone (the file pointer it moves is
// not used by region reads).
ReadResult readAt(const InputFile& file, std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, 1U << 30));
        const auto at = static_cast<std::uint64_t>(offset) + filled;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xffffffffU);
        where.OffsetHigh = static_cast<DWORD>(at >> 32U);
        DWORD got = 0;
        if (!::ReadFile(handleOf(file), buffer.data() + filled, asked, &got, &where)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            return {filled, native::win32ErrorWords(error)};
        }
        if (got == 0) break;
        filled += got;
    }
    return {filled, {}};
}

MappedView mapView(const InputFile& /*file*/, std::int64_t /*offset*/, std::size_t /*size*/) {
    return {{}, nullptr, 0, "not mapped on this system"};
}

bool viewLost(const MappedView& /*view*/) {
    return false;
}

void unmapView(MappedView& view) {
    view = {};
}

}  // namespace crlscan
