// The two report lines of the byte check: a carriage return without its line feed, and a byte
// that is not acceptable. Each is one console record.
#pragma once

#include <cstdint>
#include <string>

// A position in 10 columns; a position too wide for them keeps all its digits.
std::string formatPosition(std::int64_t position);

void writePairingReport(std::int64_t position);
void writeByteReport(std::uint8_t byte, std::int64_t position);
