// SPDX-License-Identifier: BSD-2-Clause
// The check of one file, a large regular one cut into chunks that threads check side by side:
// the same faults, lines and columns, in the same order, as one pass over it; and, whatever its
// size, a file that changes size while it is read is an error.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "crlscan/check/check.h"
#include "crlscan/system/files.h"

namespace crlscan {

// The run's job count: a file's chunks take up to jobs - 1 threads of their own, shared by the
// whole run, beside the worker that checks the file.
void shareCheckThreads(unsigned jobs);

// checkInput's contract (the buffer is used when the file is read in one pass).
CheckOutcome checkFile(InputFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                       std::vector<std::uint8_t>& buffer);

enum class ChunkReads : std::uint8_t { Mapped, Read };

// How a file is cut and read: what checkFile works out, or a test's own.
struct ChunkPlan {
    // Where each chunk would start, ascending, the first 0. A chunk really starts at the first
    // line start at or after it (so a CR LF, a UTF-8 sequence and a line never span two chunks),
    // and is empty when the next chunk would start there too.
    std::vector<std::int64_t> starts;
    unsigned threads = 1;  // the caller's included
    ChunkReads reads = ChunkReads::Mapped;
    // Called by the thread that checked a chunk, before its faults go out: for tests that
    // change the file at a known point.
    std::function<void(std::size_t chunk)> afterChunk;
};

CheckOutcome checkInChunks(InputFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                           const ChunkPlan& plan);

// The message for a file whose size changed while it was read.
inline constexpr const char* changedSize = "file changed size while being checked";

}  // namespace crlscan
