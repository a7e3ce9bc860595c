// SPDX-License-Identifier: BSD-2-Clause
// A regular file read by region, for a check split across threads: its size and whether its file
// system is local, reads at an offset, and mapped views that survive the file being
// cut short under them. Part of crlscan's system layer (files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "crlscan/system/files.h"

namespace crlscan {

// What a region check needs to know of an open file before reading it.
struct FileExtent {
    // A regular file whose size is its content's: not one of the kernel's own files, whose size
    // says nothing (/proc, /sys).
    bool sized = false;
    std::int64_t size = 0;
    // On a local file system: not a network one or FUSE, where each read waits on a server or a
    // process, reads side by side gain little and a mapping may see another client's writes.
    bool local = false;
};

FileExtent fileExtent(const InputFile& file);

// Reads from `offset` until `buffer` is full or the file ends, without moving the file's own
// offset, so that threads may read one descriptor side by side.
ReadResult readAt(const InputFile& file, std::int64_t offset, std::span<std::uint8_t> buffer);

// A read-only view of a region of a file. Bytes the file no longer holds when they are touched
// (it was cut short) read as zeros instead of ending the process, and the view says so.
struct MappedView {
    std::span<const std::uint8_t> bytes;
    void* base = nullptr;  // the mapping, from a page boundary
    std::size_t length = 0;
    std::string error;
};

// The view's offset need not be aligned. One view at a time per thread: the guard against a
// file cut short is the thread's own.
MappedView mapView(const InputFile& file, std::int64_t offset, std::size_t size);

// Whether part of the view was gone when touched: the file was cut short.
bool viewLost(const MappedView& view);

void unmapView(MappedView& view);

}  // namespace crlscan
