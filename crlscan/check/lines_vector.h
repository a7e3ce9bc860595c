// SPDX-License-Identifier: BSD-2-Clause
// The vector forms of the LF count of lines.cpp, for the x86-64 processors that have them; the
// count picks one once.
#pragma once

#include <cstdint>

namespace crlscan {

// The LFs in [first, last), 32 bytes a step.
std::int64_t countLfAvx2(const std::uint8_t* first, const std::uint8_t* last);

}  // namespace crlscan
