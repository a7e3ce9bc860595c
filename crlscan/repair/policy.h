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
};

}  // namespace crlscan
