// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/rules/filerules.h"

#include "crlscan/rules/sources.h"

#include <algorithm>

namespace crlscan {

namespace {

// Lays what git and EditorConfig say of one file over a copy of the command line's rules. rulesFor
// asks each source for its hints, and resolveRules merges them. An error from either ends the
// merge early, with the notes kept.
constexpr std::uint8_t tab = 9;

void addNotes(FileRules& file, const RuleHints& hints) {
    file.notes.insert(file.notes.end(), hints.notes.begin(), hints.notes.end());
}

}  // namespace

FileRules resolveRules(const ScanOptions& options, const RuleHints& git, const RuleHints& editorConfig) {
    FileRules file;
    file.rules = options.rules;
    addNotes(file, git);
    addNotes(file, editorConfig);
    // When both sources fail, git's message is the one kept.
    if (!git.error.empty() || !editorConfig.error.empty()) {
        file.error = git.error.empty() ? editorConfig.error : git.error;
        return file;
    }
    file.binary = git.binary ? git.binary : editorConfig.binary;
    file.text = git.text;
    // With git's text but no eol, an EditorConfig eol of Lf gives Lf; Consistent needs both to
    // name none.
    if (!options.eolGiven) {
        if (git.eol) {
            file.rules.eol = *git.eol;
        } else if (editorConfig.eol) {
            file.rules.eol = *editorConfig.eol;
        } else if (git.normalised) {
            file.rules.eol = EolPolicy::Consistent;
        }
    }
    if (!options.charsetGiven && editorConfig.charset) file.rules.charset = *editorConfig.charset;
    if (editorConfig.finalNewline) file.rules.finalNewline = *editorConfig.finalNewline;
    auto& accepted = file.rules.accepted;
    // A false hint removes nothing, and a tab already accepted is not added twice.
    if (editorConfig.tabAccepted.value_or(false) &&
        std::find(accepted.begin(), accepted.end(), tab) == accepted.end()) {
        accepted.push_back(tab);
    }
    return file;
}

FileRules rulesFor(const ScanOptions& options, const RuleSources* sources, const WorkItem& item) {
    RuleHints git;
    RuleHints editorConfig;
    if (sources != nullptr) {
        // An empty function, as for a source switched off, leaves default hints, which change
        // nothing.
        if (sources->git) git = sources->git(item);
        if (sources->editorConfig) editorConfig = sources->editorConfig(item);
    }
    return resolveRules(options, git, editorConfig);
}

}  // namespace crlscan
