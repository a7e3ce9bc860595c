// SPDX-License-Identifier: BSD-2-Clause
// The EditorConfig source of a run. The core opens .editorconfig files by path, which would
// follow a name swapped under the walk: crlscan opens each one itself, through its folder's
// descriptor (the walk's own for the folder of a file found by -r), and hands the core a copy
// in a private folder laid out like the real path, whose top says root = true.
#include <editorconfig/editorconfig.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "crlscan/rules/editorconfig.h"
#include "crlscan/rules/mirror.h"
#include "crlscan/system/files.h"
#include "crlscan/system/session.h"

namespace crlscan {

namespace {

constexpr const char* configName = ".editorconfig";

// What the .editorconfig files of one folder and those above it come to, for every file in it.
// A .editorconfig the core reads: as -v names it, and its copy.
struct ConfigFile {
    std::string shown;
    std::string copy;
};

struct FolderConfig {
    std::string path;               // absolute, '/' between names, no "." or ".."
    std::vector<ConfigFile> files;  // the .editorconfig files the core reads, nearest first
    bool root = false;              // this folder's own file says root = true
    // For -v, the .editorconfig files of those folders that were not read, and why.
    std::vector<std::string> ignored;
};

struct EditorConfigState {
    std::string working;  // the working folder, for names given relative to it
    std::optional<std::string> label;
    std::uint64_t generation = 0;
    std::mutex lock;  // over what follows
    MirrorMade mirror;
    bool mirrorTried = false;
    std::unordered_map<std::string, std::shared_ptr<const FolderConfig>> folders;

    EditorConfigState() = default;
    EditorConfigState(const EditorConfigState&) = delete;
    EditorConfigState& operator=(const EditorConfigState&) = delete;
    ~EditorConfigState() {
        if (!mirror.root.empty()) removeMirror(mirror.root);
    }
};

std::atomic<std::uint64_t> generations{0};

// The folders a worker has asked for already: no lock for the files after the first of a folder.
struct WorkerCache {
    std::uint64_t generation = 0;
    std::unordered_map<std::string, std::shared_ptr<const FolderConfig>> folders;
};
thread_local WorkerCache workerCache;

// Where a path's names start: "/" on POSIX systems; "C:/" or "//server/share/" on Windows.
std::size_t rootLength(const std::string& path) {
#ifdef _WIN32
    if (path.size() >= 3 && path[1] == ':' && path[2] == '/') return 3;
    if (path.compare(0, 2, "//") == 0) {
        const std::size_t server = path.find('/', 2);
        const std::size_t share = server == std::string::npos ? server : path.find('/', server + 1);
        return share == std::string::npos ? path.size() : share + 1;
    }
    return 0;
#else
    return !path.empty() && path[0] == '/' ? 1 : 0;
#endif
}

// `path` made absolute against `working` and its "." and ".." taken away by name, as a shell's
// logical path: the core matches its globs against names, not against the folders they lead to.
// '/' between names, none at the end but after the root.
std::string absolute(const std::string& working, const std::string& given) {
#ifdef _WIN32
    std::string path = given;
    std::replace(path.begin(), path.end(), '\\', '/');
    // A path from the root of the working folder's drive.
    if (rootLength(path) == 0 && !path.empty() && path[0] == '/') path = working.substr(0, 2) + path;
#else
    const std::string& path = given;
#endif
    const std::string whole = rootLength(path) != 0 ? path : working + '/' + path;
    const std::size_t root = rootLength(whole);
    if (root == 0) return {};
    std::vector<std::string> names;
    std::size_t at = root;
    while (at <= whole.size()) {
        std::size_t slash = whole.find('/', at);
        if (slash == std::string::npos) slash = whole.size();
        std::string name = whole.substr(at, slash - at);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(std::move(name));
        }
        at = slash + 1;
    }
    std::string joined = whole.substr(0, root);
    for (const std::string& name : names) {
        if (joined.size() > root) joined += '/';
        joined += name;
    }
    return joined;
}

bool isTop(const std::string& path) {
    return path.size() == rootLength(path);
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t root = rootLength(path);
    return slash < root ? path.substr(0, root) : path.substr(0, slash);
}

std::string lastName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// A folder's place below the private folder, whose top holds the root = true file: "tree", then
// its root as a name of its own on Windows ("C", "UNC/server/share"), then its names.
std::string mirrorFolder(const std::string& path) {
    const std::size_t root = rootLength(path);
    std::string folder = "tree";
#ifdef _WIN32
    folder += root == 3 ? '/' + path.substr(0, 1) : "/UNC/" + path.substr(2, root - 3);
#endif
    if (path.size() > root) folder += '/' + path.substr(root);
    return folder;
}

// A file in a folder, '/' between them.
std::string inFolder(const std::string& folder, const std::string& name) {
    return isTop(folder) ? folder + name : folder + '/' + name;
}

// A .editorconfig as -v names it: below the working folder as ./NAME, elsewhere absolute.
std::string shownConfig(const EditorConfigState& state, const std::string& folder) {
    std::string file = inFolder(folder, configName);
    if (state.working.empty()) return file;
    if (folder == state.working) return std::string("./") + configName;
    const std::string below = isTop(state.working) ? state.working : state.working + '/';
    if (file.compare(0, below.size(), below) == 0) return "./" + file.substr(below.size());
    return file;
}

// Whether the file, before its first section, says root = true, as the core reads it: a name
// and a value around '=' or ':', case aside, comments after ';' or '#'.
bool saysRoot(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#') continue;
        if (line[first] == '[') return false;
        const std::size_t equals = line.find_first_of("=:", first);
        if (equals == std::string::npos) continue;
        auto trimmed = [](std::string part) {
            const std::size_t from = part.find_first_not_of(" \t\r");
            if (from == std::string::npos) return std::string();
            const std::size_t cut = part.find_first_of(";#", from);
            part = part.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
            part.erase(part.find_last_not_of(" \t\r") + 1);
            for (char& c : part) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            return part;
        };
        if (trimmed(line.substr(first, equals - first)) == "root") {
            return trimmed(line.substr(equals + 1)) == "true";
        }
    }
    return false;
}

struct Vetted {
    bool found = false;
    std::string text;
    std::string note;  // for -v: why a .editorconfig there was not read
};

// The folder's .editorconfig, opened through the folder alone: a link is not followed, and
// anything but a regular file is not read.
Vetted vetConfig(const OpenFolder& folder) {
    OpenResult opened = openInFolder(folder, configName);
    Vetted vetted;
    if (opened.kind == EntryKind::Missing) {
        // No such file is the common case, and says nothing.
        if (!fileIdentity(folder, configName)) return {};
        vetted.note = "cannot be opened (" + opened.error + "); ignored";
    } else if (opened.kind == EntryKind::Link) {
        vetted.note = "a symbolic link; ignored";
    } else if (opened.kind != EntryKind::File) {
        vetted.note = "not a regular file; ignored";
    } else {
        std::vector<std::uint8_t> buffer(1U << 16);
        for (;;) {
            const ReadResult read = readFull(opened.file, buffer);
            vetted.text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.count));
            if (!read.error.empty()) {
                vetted.note = "cannot be read (" + read.error + "); ignored";
                vetted.text.clear();
                break;
            }
            if (read.count < buffer.size()) {
                vetted.found = true;
                break;
            }
        }
    }
    closeFile(opened.file);
    return vetted;
}

struct Lookup {
    std::string error;
};

// The folder at `path`: through the folder above it when that one is open, so that a tree
// deeper than the system's longest path is looked up too; by name when a link stands there (the
// working folder's path and the operands may hold links, which the system follows).
Folder openLevel(const std::string& path, const Folder& above) {
    if (above && !isTop(path)) {
        FolderOpen opened = openChildFolder(*above, lastName(path));
        if (opened.folder || opened.kind != EntryKind::Link) return std::move(opened.folder);
    }
    return openNamedFolder(path).folder;
}

// One folder's entry, from the entry of the folder above it.
std::shared_ptr<const FolderConfig> levelConfig(EditorConfigState& state, const std::string& path,
                                                const Folder& folder, const FolderConfig* parent,
                                                Lookup& lookup) {
    auto config = std::make_shared<FolderConfig>();
    config->path = path;
    Vetted vetted;
    if (folder) vetted = vetConfig(*folder);
    const std::string shown = shownConfig(state, path);
    if (!vetted.note.empty()) config->ignored.push_back(shown + ": " + vetted.note);
    if (vetted.found) {
        if (!state.mirrorTried) {
            state.mirrorTried = true;
            state.mirror = makeMirror();
        }
        std::string error = state.mirror.error;
        if (error.empty()) error = putMirrorFile(state.mirror.root, mirrorFolder(path), vetted.text);
        if (!error.empty()) {
            lookup.error = "EditorConfig: cannot copy " + shown + " to a private folder: " + error;
            vetted.found = false;
        }
    }
    if (vetted.found) {
        config->files.push_back({shown, state.mirror.root + '/' + mirrorFolder(path) + '/' + configName});
        config->root = saysRoot(vetted.text);
    }
    if (parent != nullptr && !config->root) {
        config->files.insert(config->files.end(), parent->files.begin(), parent->files.end());
        config->ignored.insert(config->ignored.end(), parent->ignored.begin(), parent->ignored.end());
    }
    return config;
}

// With the state's lock held. `own` is the walk's descriptor of the folder, when it has one.
// The folders not known yet are looked up from the top down, each through the one above it.
std::shared_ptr<const FolderConfig> folderConfig(EditorConfigState& state, const std::string& path,
                                                 const Folder& own, Lookup& lookup) {
    std::vector<std::string> unknown;  // deepest first
    std::shared_ptr<const FolderConfig> parent;
    for (std::string at = path;; at = parentOf(at)) {
        if (const auto known = state.folders.find(at); known != state.folders.end()) {
            parent = known->second;
            break;
        }
        unknown.push_back(at);
        if (isTop(at)) break;
    }
    Folder above;
    for (auto level = unknown.rbegin(); level != unknown.rend(); ++level) {
        Folder folder = *level == path && own ? own : openLevel(*level, above);
        parent = levelConfig(state, *level, folder, parent.get(), lookup);
        if (lookup.error.empty()) state.folders.emplace(*level, parent);
        above = std::move(folder);
    }
    return parent;
}

std::shared_ptr<const FolderConfig> cachedConfig(EditorConfigState& state, const std::string& path,
                                                 const Folder& own, Lookup& lookup) {
    WorkerCache& cache = workerCache;
    if (cache.generation != state.generation) cache = {state.generation, {}};
    if (const auto known = cache.folders.find(path); known != cache.folders.end()) return known->second;
    std::shared_ptr<const FolderConfig> config;
    {
        const std::lock_guard<std::mutex> held(state.lock);
        config = folderConfig(state, path, own, lookup);
    }
    // A folder whose copy failed is looked up again, so that each of its files says why.
    if (lookup.error.empty()) cache.folders.emplace(path, config);
    return config;
}

// The folder a file's rules come from and its name there; false for standard input unlabelled.
struct Target {
    std::string folder;
    std::string name;
    Folder own;
};

bool targetOf(const EditorConfigState& state, const WorkItem& item, Target& target) {
    std::string path;
    if (item.origin == Origin::Found && item.folder) {
        target.folder = absolute(state.working, item.folder->path);
        target.name = item.name;
        target.own = item.folder;
        return !target.folder.empty();
    }
    if (item.origin == Origin::StandardInput) {
        if (!state.label) return false;
        path = *state.label;
    } else {
        path = item.path;
    }
    const std::string whole = absolute(state.working, path);
    if (whole.empty() || isTop(whole)) return false;
    target.folder = parentOf(whole);
    target.name = lastName(whole);
    return true;
}

std::string joinedFiles(const std::vector<ConfigFile>& files) {
    std::string joined;
    for (const ConfigFile& file : files) {
        if (!joined.empty()) joined += ", ";
        joined += file.shown;
    }
    return joined;
}

// The real file whose copy the core names.
std::string shownCopy(const FolderConfig& config, std::string copy) {
#ifdef _WIN32
    std::replace(copy.begin(), copy.end(), '\\', '/');
#endif
    for (const ConfigFile& file : config.files) {
        if (file.copy == copy) return file.shown;
    }
    return copy;
}

// The core's answer for the copy of `target`, its errors named by the real files.
RuleHints askCore(const EditorConfigState& state, const FolderConfig& config, const Target& target) {
    const std::string copy = state.mirror.root + '/' + mirrorFolder(config.path) + '/' + target.name;
    const editorconfig_handle handle = editorconfig_handle_init();
    RuleHints hints;
    const int parsed = editorconfig_parse(copy.c_str(), handle);
    if (parsed > 0) {
        const char* file = editorconfig_handle_get_err_file(handle);
        hints.error = shownCopy(config, file != nullptr ? file : "") + ':' + std::to_string(parsed) +
                      ": not understood by EditorConfig";
    } else if (parsed < 0) {
        hints.error = std::string("EditorConfig: ") + editorconfig_get_error_msg(parsed);
    } else {
        std::vector<Property> properties;
        const int count = editorconfig_handle_get_name_value_count(handle);
        for (int at = 0; at < count; ++at) {
            const char* name = nullptr;
            const char* value = nullptr;
            editorconfig_handle_get_name_value(handle, at, &name, &value);
            if (name != nullptr && value != nullptr) properties.emplace_back(name, value);
        }
        hints = hintsOfProperties(properties, joinedFiles(config.files));
    }
    editorconfig_handle_destroy(handle);
    return hints;
}

RuleHints editorConfigHints(EditorConfigState& state, const WorkItem& item) {
    Target target;
    if (!targetOf(state, item, target)) return {};
    Lookup lookup;
    const std::shared_ptr<const FolderConfig> config = cachedConfig(state, target.folder, target.own, lookup);
    RuleHints hints;
    if (lookup.error.empty() && !config->files.empty()) hints = askCore(state, *config, target);
    if (!lookup.error.empty()) hints.error = lookup.error;
    hints.notes.insert(hints.notes.begin(), config->ignored.begin(), config->ignored.end());
    return hints;
}

}  // namespace

RuleSource makeEditorConfigSource(const ScanOptions& options) {
    if (!options.editorConfig) return {};
    auto state = std::make_shared<EditorConfigState>();
    state->working = workingFolder();
    state->label = options.label;
    state->generation = ++generations;
    return [state](const WorkItem& item) { return editorConfigHints(*state, item); };
}

}  // namespace crlscan
