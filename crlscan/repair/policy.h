// SPDX-License-Identifier: BSD-2-Clause
// The line-end policies of --fix, alone, so that the options and the output can name them
// without the repair itself.
#pragma once

#include <cstdint>

namespace crlscan {

enum class FixPolicy : std::uint8_t {
    Crlf,    // a lone CR, a lone LF and a final CR get their pair; everything else is kept
    Lf,      // CR LF and a lone CR become LF; everything else is kept
    Any,     // a lone CR (a final one too) gets its LF; CR LF and LF stay
    Crlfix,  // the check engine's repaired bytes: faulty bytes left out, every CR given its LF
    // The style of most of a file's line ends, LF on a tie: Crlf or Lf once the file's check
    // has counted them; never the repair's own.
    Consistent,
};

// Whether a repair adds the line end a file's last line lacks.
enum class FinalLineEnd : std::uint8_t { AsItIs, Added };

}  // namespace crlscan
