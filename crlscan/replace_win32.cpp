// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/replace.h"

// Turns down every in-place repair with one fixed message; no argument is read.
ReplaceResult replaceWithRepair(const std::string&, FixPolicy, const CheckTable&, HardLinks) {
    return ReplaceResult{false, "in-place repair is not available on this system yet"};
}
