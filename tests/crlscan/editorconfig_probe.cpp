// SPDX-License-Identifier: BSD-2-Clause
// The EditorConfig core library of the Windows build, alone: what it says of each named file,
// for the tests that run it under Wine.
//
//   editorconfig_probe NAME...
//     for each NAME (a path from the working folder) "NAME: key=value" a line, one a pair in
//     the library's order, or "NAME: error E" (E: the library's code, the line of a malformed
//     .editorconfig when positive); exit status 1 when any NAME had an error.

#include <editorconfig/editorconfig.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// The library wants a full path; it finds the .editorconfig files in that path's folders.
std::string fullPath(const char* name) {
#ifdef _WIN32
    char full[_MAX_PATH];
    return _fullpath(full, name, sizeof full) != nullptr ? full : name;
#else
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) != nullptr ? std::string(folder) + "/" + name : name;
#endif
}

// Prints NAME's pairs; false when the library reported an error.
bool show(const char* name) {
    editorconfig_handle handle = editorconfig_handle_init();
    const int error = editorconfig_parse(fullPath(name).c_str(), handle);
    if (error != 0) {
        std::printf("%s: error %d\n", name, error);
    } else {
        const int count = editorconfig_handle_get_name_value_count(handle);
        for (int i = 0; i < count; ++i) {
            const char* key = nullptr;
            const char* value = nullptr;
            editorconfig_handle_get_name_value(handle, i, &key, &value);
            std::printf("%s: %s=%s\n", name, key, value);
        }
    }
    editorconfig_handle_destroy(handle);
    return error == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (!show(argv[i])) status = 1;
    }
    return status;
}
