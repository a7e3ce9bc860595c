// SPDX-License-Identifier: BSD-2-Clause
// The fuzz targets' check: names the broken rule on standard error, then aborts so that the
// fuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void requireAt(bool holds, int line) {
    if (holds) return;
    std::fprintf(stderr, "rule broken at line %d\n", line);
    std::abort();
}

#define require(holds) requireAt((holds), __LINE__)
