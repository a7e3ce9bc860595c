// SPDX-License-Identifier: BSD-2-Clause
// The check of one file, a large regular one cut into chunks that threads check side by side:
// the same faults, lines and columns, in the same order, as one pass over it; and, whatever its
// size, a file that changes size while it is read is an error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crlscan/check/check.h"
#include "crlscan/system/files.h"

namespace crlscan {

// Fault lines made on the thread that checked a chunk, for a receiver that prints every fault as
// one line: the thread that hands the chunks out in order then only puts in each line number,
// known once the chunks before are counted, where a line of text leaves room for it.
struct FaultLines {
    const void* format = nullptr;  // read by several threads at once
    // Appends the fault's line as printed, without its line number; returns where in `out` the
    // number's digits belong, or std::string::npos for a line that shows none.
    std::size_t (*append)(const void* format, std::string& out, const PlacedFault& fault) = nullptr;
    std::string* out = nullptr;  // where the finished lines go, in order
    void* context = nullptr;
    // After the lines of `faults` faults went to `out`; false stops the check.
    bool (*appended)(void* context, std::int64_t faults) = nullptr;
};

// The run's job count: a file's chunks take up to jobs - 1 threads of their own, shared by the
// whole run, beside the worker that checks the file.
void shareCheckThreads(unsigned jobs);

// checkInput's contract (the buffer is used when the file is read in one pass).
// With `lines`, a file checked in chunks hands its faults to them rather than to the receiver,
// but for the faults of a chunk whose lines outgrew its buffer.
CheckOutcome checkFile(InputFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                       std::vector<std::uint8_t>& buffer, const FaultLines* lines = nullptr);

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
    // With FaultLines: a chunk checked ahead holds this many bytes of lines, plus one line, at
    // most; the faults after them wait as faults. checkFile's is a share of a budget for all.
    std::size_t heldText = std::size_t{1} << 20;
};

CheckOutcome checkInChunks(InputFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                           const ChunkPlan& plan, const FaultLines* lines = nullptr);

}  // namespace crlscan
