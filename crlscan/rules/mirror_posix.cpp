// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/rules/mirror.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "native/writeall.h"

namespace crlscan {

namespace {

// Builds the tree with mkdtemp, mkdir and exclusive file creation, and takes it down with an nftw
// walk. No state is kept here between calls: the root that makeMirror returns is what ties them
// together. Creating and writing give failures as strerror text, empty on success, while removal
// reports nothing.
constexpr const char* configName = "/.editorconfig";

std::string writeFile(const std::string& path, std::string_view bytes) {
    // O_EXCL refuses a name that already exists, a symbolic link included, so putting the same
    // file twice is an error, not an overwrite.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const int written = native::writeWhole(fd, {data, bytes.size()});
    const int closed = close(fd) != 0 ? errno : 0;
    const int error = written != 0 ? written : closed;
    return error != 0 ? std::strerror(error) : std::string();
}

int removeEntry(const char* path, const struct stat* /*info*/, int /*kind*/, FTW* /*at*/) {
    (void)remove(path);
    // A nonzero return would stop nftw, leaving the rest of the tree behind after one failed
    // removal.
    return 0;
}

}  // namespace

MirrorMade makeMirror() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    pattern += "/crlscan-editorconfig-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes it 0700.
    if (mkdtemp(name.data()) == nullptr) return {{}, std::strerror(errno)};
    std::string root = name.data();
    if (std::string error = writeFile(root + configName, "root = true\n"); !error.empty()) {
        removeMirror(root);
        return {{}, error};
    }
    return {root, {}};
}

std::string putMirrorFile(const std::string& root, const std::string& folder, const std::string& name,
                          std::string_view bytes) {
    std::string path = root;
    std::size_t at = 0;
    // With folder "a/b" this makes root/a, then root/a/b; an empty folder skips the loop and the
    // file lands in the root.
    while (at < folder.size()) {
        const std::size_t slash = folder.find('/', at);
        const std::size_t end = slash == std::string::npos ? folder.size() : slash;
        path += '/';
        path.append(folder, at, end - at);
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
        at = end + 1;
    }
    return writeFile(path + '/' + name, bytes);
}

void removeMirror(const std::string& root) {
    constexpr int openFolders = 16;
    (void)nftw(root.c_str(), removeEntry, openFolders, FTW_DEPTH | FTW_PHYS);
}

}  // namespace crlscan
