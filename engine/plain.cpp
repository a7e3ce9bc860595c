// SPDX-License-Identifier: BSD-2-Clause
#include "engine/plain.h"

#include <optional>

#include "engine/ascii.h"

namespace engine {

namespace {

// The shape of the table, when it is one a finder is built for: the hits the controls (and,
// without UTF-8, maybe the bytes above 127), less maybe the LF, with CR LF pairs passing or
// the CR a hit.
std::optional<PlainShape> shapeOf(const CheckTable& table) {
    if (table.pairing == CrPairing::On && table.pairedCr != PairedCr::Passes) return std::nullopt;
    PlainShape shape;
    shape.utf8 = table.utf8 == Utf8Check::On;
    shape.highHits = !shape.utf8 && table.hit[0x80];
    shape.pairs = table.pairing == CrPairing::On;
    shape.lfAccepted = !table.hit[lf];
    for (std::size_t value = 0; value < 256; ++value) {
        const bool control = value < 32 || value == 127;
        const bool hit = (control || (shape.highHits && value >= 128)) && !(value == lf && shape.lfAccepted);
        if (table.hit[value] != hit) return std::nullopt;
    }
    return shape;
}

}  // namespace

PlainTextFinder plainTextFor(const CheckTable& table, PlainWidth width) {
#if defined(CHECK_ENGINE_X86_VECTOR)
    const std::optional<PlainShape> shape = shapeOf(table);
    if (!shape) return nullptr;
    if (width == PlainWidth::Avx2 && __builtin_cpu_supports("avx2")) return plainTextAvx2(*shape);
#if defined(CHECK_ENGINE_AVX512)
    if (width == PlainWidth::Avx512 && __builtin_cpu_supports("avx512bw")) return plainTextAvx512(*shape);
#endif
#else
    static_cast<void>(table);
    static_cast<void>(width);
#endif
    return nullptr;
}

// Measured on a 15-core machine (AMD, AVX-512), page-cached, one job, medians of 21 runs with
// wc -l in the same call; user time in brackets:
//   256 MiB of UTF-8, --charset=utf-8 --eol=lf: wc 35.5 ms; separate passes (findHits, the
//   validator, the LF count) 45.3 (34.5); AVX2 finder 33.5 (19.7); AVX-512 finder 24.4 (12.0).
//   1 GiB of CR LF text, the defaults: wc 100.4 ms; separate passes (findHits, the LF count)
//   105.9 (54.9); AVX2 finder 87.6 (33.7); AVX-512 finder 83.2 (32.5), and 72.4 (19.7) against
//   wc's 97.6 once it told the bytes after a CR from the CR mask rather than a second compare.
PlainTextFinder choosePlainText(const CheckTable& table) {
    if (const PlainTextFinder wide = plainTextFor(table, PlainWidth::Avx512)) return wide;
    return plainTextFor(table, PlainWidth::Avx2);
}

}  // namespace engine
