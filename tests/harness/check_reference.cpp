// SPDX-License-Identifier: BSD-2-Clause
#include "tests/harness/reference.h"

#include <algorithm>

#include "checker/bytecheck.h"
#include "engine/ascii.h"
#include "io/fileunit.h"

using namespace engine;
using namespace crlfix;

// Reads the input unit byte by byte, reports what the settings refuse and, when fixing, writes the
// rest to the output unit. Printable bytes meet only the flag list; for others the CR pairing
// comes before the accept list, so a listed CR is still paired. A CR writes CR LF at once, before
// the next byte is known, so a CR that ends the input also leaves a full pair in the copy.
void checkBytesReference(const RunSettings& settings, std::int16_t inputUnit,
                         std::optional<std::int16_t> outputUnit) {
    const bool fix = settings.fixEnabled && outputUnit.has_value();
    std::int64_t bytePosition = 0;
    std::uint8_t currentByte = 0;
    for (;;) {
        if (readByte(inputUnit, currentByte) < 0) return;
        ++bytePosition;
        // Classify; a byte after a lone CR comes back here without a new position.
        for (;;) {
            if (isPrintable(currentByte)) {
                if (settings.flagListUsed && listHolds(settings.flagList, settings.flagCount, currentByte)) {
                    writeByteReport(currentByte, bytePosition);
                } else if (fix) {
                    writeBytes(*outputUnit, {&currentByte, 1});
                }
                break;
            }
            if (settings.crPairing && currentByte == cr) {
                ++bytePosition;
                if (fix) writeBytes(*outputUnit, crLf);
                if (readByte(inputUnit, currentByte) < 0) return;
                if (currentByte == lf) break;
                writePairingReport(bytePosition);
                // For 65 13 66 the report carries position 3, and 66 is then classified at that
                // same position. In 13 13 10 the second CR is reported, then forms its own pair
                // with the LF.
                continue;
            }
            if (listHolds(settings.acceptList, settings.acceptCount, currentByte)) {
                if (fix) writeBytes(*outputUnit, {&currentByte, 1});
            } else {
                writeByteReport(currentByte, bytePosition);
            }
            break;
        }
    }
}
