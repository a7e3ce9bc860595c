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
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crlscan/rules/editorconfig.h"
#include "crlscan/rules/mirror.h"
#include "crlscan/rules/threadshare.h"
#include "crlscan/system/files.h"
#include "crlscan/system/session.h"
#include "crlscan/system/spin.h"

namespace crlscan {

namespace {

constexpr const char* configName = ".editorconfig";

// The answers of the chains held at once, run-wide: a few megabytes at most.
constexpr std::size_t cachedAnswers = std::size_t{1} << 15;

// A section of a .editorconfig: its line as written, the properties it sets, and the name of the
// file beside the copy that holds it alone, so that the core can say whether it matches a name.
struct Section {
    std::string header;
    std::vector<std::string> names;
    std::string probe;
};

// A section name the core would make a pattern of that crlscan can match itself: an optional
// leading `*`, then literal letters, digits, '.', '_' and '-' with at most one brace list of
// such literals, so that a name matches when it is (or ends with, after the `*`) one of them.
struct NamePattern {
    bool anyStart = false;
    std::vector<std::string> endings;
};

// A .editorconfig the core reads: as -v names it, its copy, and its sections.
struct ConfigFile {
    std::string shown;
    std::string copy;
    std::vector<Section> sections;
    bool byName = false;  // its every section matches by a file's name alone
    // Its sections as patterns crlscan matches itself, when each is simple enough.
    std::optional<std::vector<NamePattern>> patterns;
};

// The hints of a run of .editorconfig files (a folder's and those above it up to a root), by
// file name: when each of their sections matches by name alone, every folder below the nearest
// of them gets the same answer for the same name, so the core is asked once a name. Shared by
// the folders below that nearest file and by every worker.
// When every section is simple enough (`*.c`, `*.{c,h}`, `Makefile`), the names are told apart
// only by the sections they match, so the answers are kept by those: a handful for a tree.
struct Chain {
    bool byName = false;
    std::vector<NamePattern> patterns;  // each section's, when all are known and at most 64
    bool patternsKnown = false;
    std::mutex lock;  // held for one look-up or one insertion, never while the core is asked
    std::unordered_map<std::string, std::shared_ptr<const RuleHints>> answers;
    std::unordered_map<std::uint64_t, std::shared_ptr<const RuleHints>> bySections;
};

// What the .editorconfig files of one folder and those above it come to, for every file in it.

struct FolderConfig {
    std::string path;               // absolute, '/' between names, no "." or ".."
    std::vector<ConfigFile> files;  // the .editorconfig files the core reads, nearest first
    std::shared_ptr<Chain> chain;   // set when there are files
    bool root = false;              // this folder's own file says root = true
    // For -v, the .editorconfig files of those folders that were not read, and why.
    std::vector<std::string> ignored;
};

// The folders one worker has asked for already: no lock for the files after the first of a
// folder. The open folder of its last file found by -r is kept too, so that the next file of
// that folder finds its entry without its path being made absolute again; held weakly, so
// that no descriptor is kept open by it, and compared by owner, so that a new folder at the
// same address is never taken for it.
struct WorkerCache {
    std::unordered_map<std::string, std::shared_ptr<const FolderConfig>> folders;
    std::weak_ptr<const OpenFolder> lastFolder;
    std::shared_ptr<const FolderConfig> lastConfig;
};

struct EditorConfigState {
    std::string working;  // the working folder, for names given relative to it
    std::optional<std::string> label;
    bool verbose = false;  // -v names the section of each rule
    std::mutex lock;       // over what follows
    MirrorMade mirror;
    bool mirrorTried = false;
    std::uint64_t probes = 0;
    std::unordered_map<std::string, std::shared_ptr<const FolderConfig>> folders;
    // The answers the chains hold, all together: at most cachedAnswers.
    std::atomic<std::size_t> answersHeld{0};
    ThreadShares<WorkerCache> workerCaches;

    EditorConfigState() = default;
    EditorConfigState(const EditorConfigState&) = delete;
    EditorConfigState& operator=(const EditorConfigState&) = delete;
    ~EditorConfigState() {
        if (!mirror.root.empty()) removeMirror(mirror.root);
    }
};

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

// Whether the names after `root` hold no "", "." or "..": the path as it is already is what
// taking them away would make of it (the walk's folders below an absolute operand).
bool plainPath(const std::string& path, std::size_t root) {
    if (path.size() == root) return true;
    for (std::size_t at = root; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view name(path.data() + at, slash - at);
        if (name.empty() || name == "." || name == "..") return false;
        at = slash + 1;
    }
    return true;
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
    std::string whole = rootLength(path) != 0 ? path : working + '/' + path;
    const std::size_t root = rootLength(whole);
    if (root == 0) return {};
    if (plainPath(whole, root)) return whole;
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

std::string trimmed(const std::string& text) {
    const std::size_t from = text.find_first_not_of(" \t\r");
    if (from == std::string::npos) return {};
    return text.substr(from, text.find_last_not_of(" \t\r") + 1 - from);
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// A value without the comment after it.
std::string valueOf(const std::string& text) {
    return trimmed(text.substr(0, text.find_first_of(";#")));
}

struct Scanned {
    bool root = false;  // before its first section, root = true
    std::vector<Section> sections;
};

// The lines of a .editorconfig as the core reads them: sections in brackets, a name and a value
// around '=' or ':' (names and root's value case aside), comments from ';' or '#'. Which names
// a section matches the core alone decides.
// The core turns each `*` of a section name into its own wildcard, and matching hundreds of them
// takes it seconds a file (and then it gives up and matches nothing). Two or more in a row mean
// what two mean (any names, slashes included), so the copy it reads has each such run as `**`.
std::string withStarRunsShortened(const std::string& text) {
    std::string shortened;
    shortened.reserve(text.size());
    bool header = false;    // inside a [section] line
    bool lineStart = true;  // only blanks so far on this line
    std::size_t stars = 0;  // unescaped `*` just before, in a header
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\n') {
            header = false;
            lineStart = true;
        } else if (lineStart && c == '[') {
            header = true;
            lineStart = false;
        } else if (c != ' ' && c != '\t') {
            lineStart = false;
        }
        if (header && c == '\\' && at + 1 < text.size()) {
            shortened += c;
            shortened += text[++at];
            stars = 0;
            continue;
        }
        stars = header && c == '*' ? stars + 1 : 0;
        if (stars > 2) continue;
        shortened += c;
    }
    return shortened;
}

// The core reads a line in pieces of this many bytes at most: a longer one could hold a section
// line that no line start shows.
constexpr std::size_t coreLineLength = 5000 - 1;

// Whether a section name (or any longer run of the line it is on) matches a file by its name
// alone. The core matches a name without '/' as FOLDER**/NAME, which reaches every folder below
// its file, so that only the part after the last '/' of a path meets NAME's own pattern; that
// part is the file's name as long as the pattern cannot match a '/' itself. It can by `**`, a
// negated class `[!...]`, a range in a class (`[+-0]` holds '/'), and a backslash, which the
// core hands to the regular expression as it stands (`\S`, `\x2f`). Each test holds for every
// part of a line that passes, so that it need not find where the core ends the name.
bool matchesByNameAlone(std::string_view section) {
    if (section.find_first_of("/\\") != std::string_view::npos) return false;
    if (section.find("**") != std::string_view::npos || section.find("[!") != std::string_view::npos)
        return false;
    return section.find('[') == std::string_view::npos || section.find('-') == std::string_view::npos;
}

// The text as the core reads it: a byte-order mark at its start is not part of its first line.
std::string_view withoutByteOrderMark(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom)) text.remove_prefix(bom.size());
    return text;
}

// The first line of `text`, taken off it with its LF.
std::string_view takeLine(std::string_view& text) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

}  // namespace

bool sectionsMatchByNameAlone(std::string_view text) {
    text = withoutByteOrderMark(text);
    while (!text.empty()) {
        std::string_view line = takeLine(text);
        if (line.size() >= coreLineLength) return false;
        // The core's blanks are C's, and a NUL ends its line.
        line = line.substr(0, line.find('\0'));
        const std::size_t start = line.find_first_not_of(" \t\v\f\r");
        if (start == std::string_view::npos || line[start] != '[') continue;
        if (!matchesByNameAlone(line.substr(start + 1))) return false;
    }
    return true;
}

namespace {

bool literalCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Far longer than any such section; a longer one is left to the core.
constexpr std::size_t longestPattern = 256;

std::optional<NamePattern> namePattern(std::string_view section) {
    if (section.empty() || section.size() > longestPattern) return std::nullopt;
    NamePattern pattern;
    if (section.front() == '*') {
        pattern.anyStart = true;
        section.remove_prefix(1);
    }
    const std::size_t open = section.find('{');
    const std::string_view before = section.substr(0, open);
    std::vector<std::string_view> middles = {{}};
    std::string_view after;
    if (open != std::string_view::npos) {
        const std::size_t close = section.find('}', open);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view list = section.substr(open + 1, close - open - 1);
        // {single} and {1..3} are no list to the core.
        if (list.find(',') == std::string_view::npos) return std::nullopt;
        middles.clear();
        for (std::size_t at = 0;;) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            middles.push_back(list.substr(at, comma - at));
            if (comma == list.size()) break;
            at = comma + 1;
        }
        after = section.substr(close + 1);
    }
    for (const std::string_view part : {before, after}) {
        if (!std::all_of(part.begin(), part.end(), literalCharacter)) return std::nullopt;
    }
    for (const std::string_view middle : middles) {
        if (!std::all_of(middle.begin(), middle.end(), literalCharacter)) return std::nullopt;
        std::string ending(before);
        ending += middle;
        ending += after;
        pattern.endings.push_back(std::move(ending));
    }
    return pattern;
}

// A line break in a name meets the pattern's end (`$` matches before a final one): left to the
// core.
bool plainFileName(std::string_view name) {
    return name.find_first_of("\n\r") == std::string_view::npos;
}

bool matchesPattern(const NamePattern& pattern, std::string_view name) {
    return std::any_of(pattern.endings.begin(), pattern.endings.end(), [&](const std::string& ending) {
        return pattern.anyStart ? name.ends_with(ending) : name == ending;
    });
}

// The patterns of each section of a .editorconfig's text, when every line the core could read as
// a section is one crlscan can match itself. A line read as a section that the core reads as a
// value only tells names apart further, which changes no answer.
std::optional<std::vector<NamePattern>> sectionPatterns(std::string_view text) {
    std::vector<NamePattern> patterns;
    text = withoutByteOrderMark(text);
    while (!text.empty()) {
        std::string_view line = takeLine(text);
        if (line.size() >= coreLineLength) return std::nullopt;
        line = line.substr(0, line.find('\0'));
        const std::size_t start = line.find_first_not_of(" \t\v\f\r");
        if (start == std::string_view::npos || line[start] != '[') continue;
        line.remove_prefix(start + 1);
        line = line.substr(0, line.find_last_not_of(" \t\v\f\r") + 1);
        if (!line.ends_with(']')) return std::nullopt;
        std::optional<NamePattern> pattern = namePattern(line.substr(0, line.size() - 1));
        if (!pattern) return std::nullopt;
        patterns.push_back(std::move(*pattern));
    }
    return patterns;
}

}  // namespace

std::optional<bool> matchWithoutCore(std::string_view section, std::string_view name) {
    const std::optional<NamePattern> pattern = namePattern(section);
    if (!pattern || !plainFileName(name)) return std::nullopt;
    return matchesPattern(*pattern, name);
}

namespace {

Scanned scanConfig(const std::string& text) {
    Scanned scanned;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            scanned.sections.push_back({line.substr(0, line.rfind(']') + 1), {}, {}});
            continue;
        }
        const std::size_t equals = line.find_first_of("=:");
        if (equals == std::string::npos) continue;
        const std::string name = lowered(trimmed(line.substr(0, equals)));
        if (!scanned.sections.empty()) {
            scanned.sections.back().names.push_back(name);
        } else if (name == "root") {
            scanned.root = lowered(valueOf(line.substr(equals + 1))) == "true";
        }
    }
    return scanned;
}

// Far beyond any real .editorconfig: a larger one (a sparse file of gigabytes costs its writer
// nothing) would be held in memory, copied and parsed whole.
constexpr std::size_t largestConfig = std::size_t{1} << 20;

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
        // No such file is the common case, and says nothing; the open says so where it can.
        if (opened.absent || !fileIdentity(folder, configName)) return {};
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
            if (vetted.text.size() > largestConfig) {
                vetted.note = "larger than 1 MiB; ignored";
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
                                                const Folder& folder,
                                                const std::shared_ptr<const FolderConfig>& parent,
                                                Lookup& lookup) {
    Vetted vetted;
    if (folder) vetted = vetConfig(*folder);
    // Nothing here, nothing above: the entry above serves, its path never read without files.
    if (!vetted.found && vetted.note.empty() && parent && parent->files.empty() && parent->ignored.empty())
        return parent;
    auto config = std::make_shared<FolderConfig>();
    config->path = path;
    const std::string shown = shownConfig(state, path);
    if (!vetted.note.empty()) config->ignored.push_back(shown + ": " + vetted.note);
    if (vetted.found && !state.mirrorTried) {
        state.mirrorTried = true;
        state.mirror = makeMirror();
    }
    Scanned scanned;
    if (vetted.found) {
        vetted.text = withStarRunsShortened(vetted.text);
        scanned = scanConfig(vetted.text);
        const std::string copyFolder = mirrorFolder(path);
        std::string error = state.mirror.error;
        if (error.empty()) error = putMirrorFile(state.mirror.root, copyFolder, configName, vetted.text);
        for (Section& section : scanned.sections) {
            if (!error.empty()) break;
            section.probe = ".crlscan-section-" + std::to_string(++state.probes);
            const std::string alone = "root = true\n" + section.header + "\ncrlscan_section = matched\n";
            error = putMirrorFile(state.mirror.root, copyFolder, section.probe, alone);
        }
        if (!error.empty()) {
            lookup.error = "EditorConfig: cannot copy " + shown + " to a private folder: " + error;
            vetted.found = false;
        }
    }
    if (vetted.found) {
        config->files.push_back({shown, state.mirror.root + '/' + mirrorFolder(path) + '/' + configName,
                                 std::move(scanned.sections), sectionsMatchByNameAlone(vetted.text),
                                 sectionPatterns(vetted.text)});
        config->root = scanned.root;
    }
    const bool inherits = parent != nullptr && !config->root;
    if (inherits) {
        config->files.insert(config->files.end(), parent->files.begin(), parent->files.end());
        config->ignored.insert(config->ignored.end(), parent->ignored.begin(), parent->ignored.end());
    }
    if (!vetted.found && inherits) {
        config->chain = parent->chain;
    } else if (!config->files.empty()) {
        config->chain = std::make_shared<Chain>();
        Chain& chain = *config->chain;
        chain.byName = std::all_of(config->files.begin(), config->files.end(),
                                   [](const ConfigFile& file) { return file.byName; });
        chain.patternsKnown = true;
        for (const ConfigFile& file : config->files) {
            if (!file.patterns) chain.patternsKnown = false;
            if (!chain.patternsKnown) break;
            chain.patterns.insert(chain.patterns.end(), file.patterns->begin(), file.patterns->end());
        }
        chain.patternsKnown = chain.patternsKnown && chain.patterns.size() <= 64;
    }
    return config;
}

// With the state's lock held. `own` is the walk's descriptor of the folder, when it has one.
// The folders not known yet are looked up from the top down, each through the one above it.
std::shared_ptr<const FolderConfig> folderConfig(EditorConfigState& state, const std::string& path,
                                                 const Folder& own, const FolderFacts* facts,
                                                 Lookup& lookup) {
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
    // A level the walk listed without a .editorconfig is not looked at again.
    std::vector<bool> without(unknown.size());
    for (std::size_t at = 0; at < unknown.size() && facts != nullptr; ++at, facts = facts->above.get())
        without[at] = !facts->editorConfig;
    Folder above;
    for (auto level = unknown.rbegin(); level != unknown.rend(); ++level) {
        const bool skip = without[static_cast<std::size_t>(unknown.rend() - level) - 1];
        Folder folder = skip ? nullptr : *level == path && own ? own : openLevel(*level, above);
        parent = levelConfig(state, *level, folder, parent, lookup);
        if (lookup.error.empty()) state.folders.emplace(*level, parent);
        above = std::move(folder);
    }
    return parent;
}

std::shared_ptr<const FolderConfig> cachedConfig(EditorConfigState& state, const std::string& path,
                                                 const Folder& own, const FolderFacts* facts,
                                                 Lookup& lookup) {
    WorkerCache& cache = threadShare(state.workerCaches);
    if (const auto known = cache.folders.find(path); known != cache.folders.end()) return known->second;
    std::shared_ptr<const FolderConfig> config;
    {
        // Each worker comes here once a folder, and the lock is held for microseconds but for the
        // first look-up of a folder that holds an .editorconfig, which reads and copies it.
        std::unique_lock<std::mutex> held(state.lock, std::defer_lock);
        lockSoon(held);
        config = folderConfig(state, path, own, facts, lookup);
    }
    // A folder whose copy failed is looked up again, so that each of its files says why.
    if (lookup.error.empty()) cache.folders.emplace(path, config);
    return config;
}

}  // namespace

struct EditorConfigFolder {
    std::uint64_t source = 0;  // the number of the source that made it
    std::shared_ptr<const FolderConfig> config;
};

namespace {

std::shared_ptr<const EditorConfigFolder> madeOf(const FolderFacts& facts) {
    const std::lock_guard<std::mutex> held(facts.editorConfigLock);
    return facts.editorConfigMade;
}

void keepMade(const FolderFacts& facts, EditorConfigFolder made) {
    auto kept = std::make_shared<const EditorConfigFolder>(std::move(made));
    const std::lock_guard<std::mutex> held(facts.editorConfigLock);
    facts.editorConfigMade = std::move(kept);
}

// The entry of a folder found by -r, through what the walk kept of it and of the folders above
// it: a level the walk listed without a .editorconfig takes its entry from the one above without
// the run's lock (levelConfig given no folder reads no file and touches no private copy), and
// keeps it there for its other files. `path` is the folder's, made absolute.
std::shared_ptr<const FolderConfig> keptConfig(EditorConfigState& state, const std::string& path,
                                               const Folder& own, const FolderFacts& facts, Lookup& lookup) {
    // Up to the nearest level that has its entry kept, holds a .editorconfig or tops the descent.
    std::vector<std::pair<const FolderFacts*, std::string>> below;  // deepest first
    std::shared_ptr<const FolderConfig> config;
    const FolderFacts* at = &facts;
    std::string atPath = path;
    for (;;) {
        if (const auto made = madeOf(*at); made && made->source == state.workerCaches.source) {
            config = made->config;
            break;
        }
        if (at->editorConfig || !at->above || isTop(atPath)) {
            config = cachedConfig(state, atPath, at == &facts ? own : Folder{}, at, lookup);
            if (!lookup.error.empty()) return config;
            keepMade(*at, {state.workerCaches.source, config});
            break;
        }
        below.emplace_back(at, atPath);
        atPath = parentOf(atPath);
        at = at->above.get();
    }
    for (auto level = below.rbegin(); level != below.rend(); ++level) {
        config = levelConfig(state, level->second, Folder{}, config, lookup);
        keepMade(*level->first, {state.workerCaches.source, config});
    }
    return config;
}

// The folder a file's rules come from and its name there; false for standard input unlabelled.
struct Target {
    std::string folder;
    std::string name;
    Folder own;
    std::shared_ptr<const FolderFacts> facts;
};

bool targetOf(const EditorConfigState& state, const WorkItem& item, Target& target) {
    std::string path;
    if (item.origin == Origin::Found && item.folder) {
        target.folder = absolute(state.working, item.folder->path);
        target.name = item.name;
        target.own = item.folder;
        target.facts = item.facts;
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

// The real file whose copy the core names: one of the entry's, or one above a root = true that the
// core reads all the same, found back from its place in the private folder (mirrorFolder).
std::string shownCopy(const EditorConfigState& state, const FolderConfig& config, std::string copy) {
#ifdef _WIN32
    std::replace(copy.begin(), copy.end(), '\\', '/');
#endif
    for (const ConfigFile& file : config.files) {
        if (file.copy == copy) return file.shown;
    }
    const std::string tree = state.mirror.root + "/tree/";
    if (state.mirror.root.empty() || copy.compare(0, tree.size(), tree) != 0 || lastName(copy) != configName)
        return copy;
    std::string real = copy.substr(tree.size() - 1);  // "/" and the path below the root
#ifdef _WIN32
    // "/C/..." for a drive, "/UNC/server/share/..." for a share.
    real = real.compare(0, 5, "/UNC/") == 0 ? '/' + real.substr(4) : real.substr(1, 1) + ':' + real.substr(2);
#endif
    return shownConfig(state, parentOf(real));
}

// The core's properties for `copy`, read with the files named `configFile`; a parse error's line
// and file in `error`.
struct Answer {
    std::vector<Property> properties;
    int error = 0;
    std::string file;
};

Answer askCore(const std::string& copy, const char* configFile) {
    const editorconfig_handle handle = editorconfig_handle_init();
    if (configFile != nullptr) editorconfig_handle_set_conf_file_name(handle, configFile);
    Answer answer;
    answer.error = editorconfig_parse(copy.c_str(), handle);
    if (answer.error > 0) {
        const char* file = editorconfig_handle_get_err_file(handle);
        answer.file = file != nullptr ? file : "";
    } else if (answer.error == 0) {
        const int count = editorconfig_handle_get_name_value_count(handle);
        for (int at = 0; at < count; ++at) {
            const char* name = nullptr;
            const char* value = nullptr;
            editorconfig_handle_get_name_value(handle, at, &name, &value);
            if (name != nullptr && value != nullptr) answer.properties.emplace_back(name, value);
        }
    }
    editorconfig_handle_destroy(handle);
    return answer;
}

// The .editorconfig and section that set `name` for `copy`: the nearest file's last section that
// sets it and matches, as the core takes them; empty when none is found.
std::string sectionOf(const FolderConfig& config, const std::string& copy, const std::string& name) {
    for (const ConfigFile& file : config.files) {
        for (auto section = file.sections.rbegin(); section != file.sections.rend(); ++section) {
            if (std::find(section->names.begin(), section->names.end(), name) == section->names.end())
                continue;
            const Answer alone = askCore(copy, section->probe.c_str());
            const Property matched{"crlscan_section", "matched"};
            if (std::find(alone.properties.begin(), alone.properties.end(), matched) !=
                alone.properties.end()) {
                return file.shown + ' ' + section->header;
            }
        }
    }
    return {};
}

// The core's answer for the copy of `target`, its errors named by the real files.
RuleHints hintsFromCore(const EditorConfigState& state, const FolderConfig& config, const Target& target) {
    const std::string copy = state.mirror.root + '/' + mirrorFolder(config.path) + '/' + target.name;
    const Answer answer = askCore(copy, nullptr);
    RuleHints hints;
    if (answer.error > 0) {
        hints.error = shownCopy(state, config, answer.file) + ':' + std::to_string(answer.error) +
                      ": not understood by EditorConfig";
    } else if (answer.error < 0) {
        hints.error = std::string("EditorConfig: ") + editorconfig_get_error_msg(answer.error);
    } else {
        // The section costs the core a question a property: asked only when it is said.
        const PropertyOrigin from = [&](const std::string& name, const std::string& value) {
            std::string section;
            if (state.verbose || (name == "end_of_line" && value == "cr"))
                section = sectionOf(config, copy, name);
            return section.empty() ? joinedFiles(config.files) : section;
        };
        hints = hintsOfProperties(answer.properties, from);
    }
    return hints;
}

// A folder whose path breaks a line is asked of the core file by file: its pattern's `.*` does
// not cross a line break, so a file's folder would count.
bool breaksLine(const std::string& path) {
    return path.find_first_of("\n\r") != std::string::npos;
}

// The answer kept under `key`, or the core's, then kept while the bound allows.
template <typename Key>
RuleHints keptHints(EditorConfigState& state, const FolderConfig& config, const Target& target,
                    std::unordered_map<Key, std::shared_ptr<const RuleHints>>& kept, const Key& key) {
    Chain& chain = *config.chain;
    {
        const std::lock_guard<std::mutex> held(chain.lock);
        if (const auto known = kept.find(key); known != kept.end()) return *known->second;
    }
    RuleHints hints = hintsFromCore(state, config, target);
    if (state.answersHeld.fetch_add(1, std::memory_order_relaxed) < cachedAnswers) {
        auto answer = std::make_shared<const RuleHints>(hints);
        const std::lock_guard<std::mutex> held(chain.lock);
        // Another worker may have put the same answer first.
        if (!kept.emplace(key, std::move(answer)).second)
            state.answersHeld.fetch_sub(1, std::memory_order_relaxed);
    } else {
        state.answersHeld.fetch_sub(1, std::memory_order_relaxed);
    }
    return hints;
}

// The core's answer for `target`, from its chain's answers when they hold it. The answers held
// are bounded run-wide; past the bound the core is asked again.
RuleHints cachedHints(EditorConfigState& state, const FolderConfig& config, const Target& target) {
    Chain* chain = config.chain.get();
    if (chain == nullptr || !chain->byName || breaksLine(config.path))
        return hintsFromCore(state, config, target);
    if (chain->patternsKnown && plainFileName(target.name)) {
        std::uint64_t matched = 0;
        for (std::size_t at = 0; at < chain->patterns.size(); ++at) {
            if (matchesPattern(chain->patterns[at], target.name)) matched |= std::uint64_t{1} << at;
        }
        return keptHints(state, config, target, chain->bySections, matched);
    }
    return keptHints(state, config, target, chain->answers, target.name);
}

RuleHints editorConfigHints(EditorConfigState& state, const WorkItem& item) {
    Target target;
    std::shared_ptr<const FolderConfig> config;
    Lookup lookup;
    WorkerCache& worker = threadShare(state.workerCaches);
    const bool found = item.origin == Origin::Found && item.folder;
    // Owner order alone: the weak pointer's control block outlives its folder, so it names that
    // folder and no other.
    if (found && !worker.lastFolder.owner_before(item.folder) &&
        !item.folder.owner_before(worker.lastFolder) && worker.lastConfig) {
        config = worker.lastConfig;
        target.name = item.name;
    } else {
        if (!targetOf(state, item, target)) return {};
        config = target.facts ? keptConfig(state, target.folder, target.own, *target.facts, lookup)
                              : cachedConfig(state, target.folder, target.own, nullptr, lookup);
        if (found && lookup.error.empty()) {
            worker.lastFolder = item.folder;
            worker.lastConfig = config;
        }
    }
    RuleHints hints;
    if (lookup.error.empty() && !config->files.empty()) hints = cachedHints(state, *config, target);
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
    state->verbose = options.verbose;
    return [state](const WorkItem& item) { return editorConfigHints(*state, item); };
}

}  // namespace crlscan
