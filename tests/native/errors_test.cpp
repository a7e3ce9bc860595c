// SPDX-License-Identifier: BSD-2-Clause
#include "native/errors.h"

#include <gtest/gtest.h>

#include <vector>

#include "native/win32codes.h"

namespace {

using native::ErrorKind;

// Checks, from one table, how Win32 error codes sort into kinds and which words each kind gets. A
// row feeds two separate calls: its code goes to win32ErrorKind, and its expected kind, not the
// one just returned, goes to errorWords. A wrong mapping therefore fails the first check without
// disturbing the second.
struct Row {
    std::uint32_t code;
    ErrorKind kind;
    const char* words;
};

TEST(Win32Errors, KindsAndWords) {
    using namespace native::win32;
    // Different codes may share a kind, and different kinds may share words: InUse and
    // AccessDenied both read "Permission denied", so only the kind tells them apart.
    const std::vector<Row> rows = {
        {fileNotFound, ErrorKind::NotFound, "No such file or directory"},
        {badNetName, ErrorKind::NotFound, "No such file or directory"},
        {accessDenied, ErrorKind::AccessDenied, "Permission denied"},
        // Another handle's share mode: worded as crlfix reports it, access denied.
        {sharingViolation, ErrorKind::InUse, "Permission denied"},
        {lockViolation, ErrorKind::AccessDenied, "Permission denied"},
        {writeProtect, ErrorKind::AccessDenied, "Permission denied"},
        {invalidName, ErrorKind::InvalidName, "Invalid argument"},
        {fileNameTooLong, ErrorKind::NameTooLong, "File name too long"},
        {invalidHandle, ErrorKind::BadHandle, "Bad file descriptor"},
        {handleDiskFull, ErrorKind::DiskFull, "No space left on device"},
        {fileTooLarge, ErrorKind::TooLarge, "File too large"},
        {noData, ErrorKind::BrokenPipe, "Broken pipe"},
        {notADirectory, ErrorKind::NotADirectory, "Not a directory"},
        // Only the system words the rest.
        {1117, ErrorKind::Other, ""},
    };
    for (const Row& row : rows) {
        // Names the failing row by its number, since the expected words can be the same in several
        // rows.
        SCOPED_TRACE(row.code);
        EXPECT_EQ(native::win32ErrorKind(row.code), row.kind);
        EXPECT_EQ(native::errorWords(row.kind), row.words);
    }
}

}  // namespace
