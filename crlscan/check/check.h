// SPDX-License-Identifier: BSD-2-Clause
// The check of one input: read in large blocks into one reused buffer (flat memory whatever the
// size), fed to the check engine, each fault handed on with its line and column. Lines are
// counted only between faults and at block ends, never byte by byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crlscan/check/content.h"
#include "crlscan/check/rules.h"
#include "crlscan/system/files.h"
#include "engine/engine.h"

namespace crlscan {

// What a placed fault stands for.
enum class Finding : std::uint8_t {
    Engine,          // the engine's fault, as it is
    NoFinalLineEnd,  // the input does not end with a line end; at the position after its end
    // Every line end of the file breaks the policy the same way: `fault` is the first of them
    // (byte 10 for LF under crlf, byte 13 for CR LF under lf), `lineEnds` counts them.
    AllLineEnds,
};

// A fault and where a reader finds it: LINE and COLUMN of the byte at its position (1-based;
// lines end at each LF; columns count bytes).
struct PlacedFault {
    engine::Fault fault;
    std::int64_t line = 1;
    std::int64_t column = 1;
    Finding finding = Finding::Engine;
    std::int64_t lineEnds = 0;  // AllLineEnds only
};

// The input's line ends, from its faults and its count of lines, so that the check stays as fast
// as it is without them. Known only for an input checked to its end under crlf, lf or
// consistent: under any, a line end of either style passes without a trace.
struct LineEndCounts {
    bool known = false;
    std::int64_t lf = 0;    // LF alone
    std::int64_t crLf = 0;  // CR LF
    std::int64_t loneCr = 0;
};

// Where faults and (when asked) the checked blocks go. `fault` returns false to stop the check.
struct CheckReceiver {
    void* context = nullptr;
    bool (*fault)(void* context, const PlacedFault& fault) = nullptr;
    void (*block)(void* context, std::span<const std::uint8_t> bytes) = nullptr;  // may be null
    // After each block, the line ends so far (their CR LF at a block's edge still to come);
    // may be null.
    void (*counted)(void* context, const LineEndCounts& soFar) = nullptr;
};

struct CheckRequest {
    const engine::CheckTable* table = nullptr;
    // EolPolicy::Consistent: `table` is the CR LF style's, this the LF style's. The input's first
    // LF picks one: the blocks before the one that holds it have no LF, which both check alike.
    const engine::CheckTable* lfStyle = nullptr;
    bool skipBinary = false;  // a binary input is left unchecked
    bool text = false;        // text whatever its content (git's `text` attribute)
    FinalNewline finalNewline = FinalNewline::Unchecked;
    bool lineEndCounts = false;  // CheckOutcome::lineEnds is needed
};

struct CheckOutcome {
    std::int64_t faults = 0;   // handed to the receiver
    std::int64_t checked = 0;  // bytes
    LineEndCounts lineEnds;
    std::optional<LineEndStyle> style;  // consistent: the style of the first line end
    // Binary by its first 8000 bytes (Content::Text under CheckRequest::text).
    Content content = Content::Text;
    bool skipped = false;  // binary and skipBinary: not checked
    bool stopped = false;  // the receiver asked to stop
    std::string error;     // a read failed
};

// Looked at for a NUL byte and control bytes, as git decides that a file is binary.
inline constexpr std::size_t binaryProbeSize = 8000;

// The buffer one worker reuses for every input it checks.
std::vector<std::uint8_t> makeCheckBuffer();

// A regular file that reads short of the size it was opened with was cut short: an error, and
// its last bytes are not the file's end (no missing LF or open UTF-8 sequence is told of them).
CheckOutcome checkInput(InputFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                        std::vector<std::uint8_t>& buffer);

// The message for a file whose size changed while it was read.
inline constexpr const char* changedSize = "file changed size while being checked";

}  // namespace crlscan
