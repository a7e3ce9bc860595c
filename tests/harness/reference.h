// SPDX-License-Identifier: BSD-2-Clause
// The reference forms crlfix's tests, its probe and the fuzzers hold it to: the byte check one
// byte at a time through the file units, and its report records built from the console's integer
// fields; the engine's own reference form comes with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cmdline/settings.h"
#include "tests/harness/engine_reference.h"

// checkBytes one byte at a time, through readByte, with the records built as strings.
void checkBytesReference(const crlfix::RunSettings& settings, std::int16_t inputUnit,
                         std::optional<std::int16_t> outputUnit);

// A position in 10 columns; a position too wide for them keeps all its digits.
std::string formatPosition(std::int64_t position);

// The report records built from formatInteger and formatPosition, written with writeRecord.
void writePairingReport(std::int64_t position);
void writeByteReport(std::uint8_t byte, std::int64_t position);
