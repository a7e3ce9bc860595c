// SPDX-License-Identifier: BSD-2-Clause
// The Win32 error codes the error table names, as numbers, so that the table builds and is
// tested on every system; errors_win32.cpp holds each to <windows.h>'s own value.
#pragma once

#include <cstdint>

namespace native::win32 {

inline constexpr std::uint32_t fileNotFound = 2;
inline constexpr std::uint32_t pathNotFound = 3;
inline constexpr std::uint32_t tooManyOpenFiles = 4;
inline constexpr std::uint32_t accessDenied = 5;
inline constexpr std::uint32_t invalidHandle = 6;
inline constexpr std::uint32_t notEnoughMemory = 8;
inline constexpr std::uint32_t outOfMemory = 14;
inline constexpr std::uint32_t invalidDrive = 15;
inline constexpr std::uint32_t writeProtect = 19;
inline constexpr std::uint32_t sharingViolation = 32;
inline constexpr std::uint32_t lockViolation = 33;
inline constexpr std::uint32_t handleDiskFull = 39;
inline constexpr std::uint32_t badNetPath = 53;
inline constexpr std::uint32_t badNetName = 67;
inline constexpr std::uint32_t fileExists = 80;
inline constexpr std::uint32_t invalidParameter = 87;
inline constexpr std::uint32_t brokenPipe = 109;
inline constexpr std::uint32_t diskFull = 112;
inline constexpr std::uint32_t invalidName = 123;
inline constexpr std::uint32_t badPathName = 161;
inline constexpr std::uint32_t alreadyExists = 183;
inline constexpr std::uint32_t fileNameTooLong = 206;
inline constexpr std::uint32_t fileTooLarge = 223;
inline constexpr std::uint32_t noData = 232;
inline constexpr std::uint32_t notADirectory = 267;

}  // namespace native::win32
