// SPDX-License-Identifier: BSD-2-Clause
#include "native/errors.h"

#include "native/win32codes.h"

namespace native {

// Turns a Win32 code into words in two steps: win32ErrorKind folds the codes into kinds, and
// errorWords gives a kind its POSIX text. Both are plain switches with no shared state. A code not
// listed becomes Other, for which errorWords returns an empty view, and win32ErrorWords takes that
// as the sign to ask the system instead. For example, 32 (sharingViolation) becomes InUse and then
// "Permission denied".
ErrorKind win32ErrorKind(std::uint32_t code) {
    using namespace win32;
    switch (code) {
        case fileNotFound:
        case pathNotFound:
        case invalidDrive:
        case badNetPath:
        case badNetName: return ErrorKind::NotFound;
        case accessDenied:
        case lockViolation:
        case writeProtect: return ErrorKind::AccessDenied;
        case sharingViolation: return ErrorKind::InUse;
        case fileExists:
        case alreadyExists: return ErrorKind::Exists;
        case invalidName:
        case badPathName:
        case invalidParameter: return ErrorKind::InvalidName;
        case fileNameTooLong: return ErrorKind::NameTooLong;
        case notADirectory: return ErrorKind::NotADirectory;
        case tooManyOpenFiles: return ErrorKind::TooManyOpen;
        case notEnoughMemory:
        case outOfMemory: return ErrorKind::NoMemory;
        case invalidHandle: return ErrorKind::BadHandle;
        case diskFull:
        case handleDiskFull: return ErrorKind::DiskFull;
        case fileTooLarge: return ErrorKind::TooLarge;
        case brokenPipe:
        case noData: return ErrorKind::BrokenPipe;
        default: return ErrorKind::Other;
    }
}

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default, which lets a compiler that checks enum switches point out a new kind left without
// words.
std::string_view errorWords(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound: return "No such file or directory";
        case ErrorKind::AccessDenied:
        case ErrorKind::InUse: return "Permission denied";
        case ErrorKind::Exists: return "File exists";
        case ErrorKind::InvalidName: return "Invalid argument";
        case ErrorKind::NameTooLong: return "File name too long";
        case ErrorKind::NotADirectory: return "Not a directory";
        case ErrorKind::TooManyOpen: return "Too many open files";
        case ErrorKind::NoMemory: return "Cannot allocate memory";
        case ErrorKind::BadHandle: return "Bad file descriptor";
        case ErrorKind::DiskFull: return "No space left on device";
        case ErrorKind::TooLarge: return "File too large";
        case ErrorKind::BrokenPipe: return "Broken pipe";
        case ErrorKind::Other: break;
    }
    // Emptiness is the signal to the caller, so no listed kind may have empty words.
    return {};
}

}  // namespace native
