// SPDX-License-Identifier: BSD-2-Clause
// The private folder the EditorConfig core reads from: made for the run under the temporary
// folder, open to its owner alone, holding copies of the .editorconfig files crlscan looked up
// itself, laid out as their real folders; removed at the end of the run.
#pragma once

#include <string>
#include <string_view>

namespace crlscan {

struct MirrorMade {
    std::string root;  // an absolute path, '/' between names; empty on failure
    std::string error;
};

// The folder, with a .editorconfig at its top that says root = true: nothing above it is read.
MirrorMade makeMirror();

// Writes `bytes` as the file `name` of the folder `folder` (names below the root, '/' between
// them), making the folders on the way.
std::string putMirrorFile(const std::string& root, const std::string& folder, const std::string& name,
                          std::string_view bytes);

// Removes the folder and all it holds.
void removeMirror(const std::string& root);

}  // namespace crlscan
