// SPDX-License-Identifier: BSD-2-Clause
#include <unistd.h>
#include <climits>
#include <vector>

#include "crlscan/system/session.h"

namespace crlscan {

bool isTerminal(Stream stream) {
    return isatty(stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool allowEscapes(Stream) {
    return true;
}

std::string workingFolder() {
    std::vector<char> name(PATH_MAX + 1);
    // getcwd fails when the path outgrows the buffer or the folder has been removed; the empty
    // string then tells the caller it is unknown.
    if (getcwd(name.data(), name.size()) == nullptr) return {};
    return name.data();
}

}  // namespace crlscan
