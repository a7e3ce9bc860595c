// SPDX-License-Identifier: BSD-2-Clause
// What git's attributes say of a file: `git check-attr` processes for each work tree (one, and up
// to four while many names wait), fed names by any number of workers at once, and their answers
// read into rule hints.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crlscan/rules/filerules.h"
#include "crlscan/walk/walk.h"

namespace crlscan {

// The attributes asked, in the order git answers them.
inline constexpr std::array<const char*, 5> gitAttributeNames = {"binary", "text", "eol", "crlf",
                                                                 "working-tree-encoding"};

// git's answer for each of gitAttributeNames: "set", "unset", "unspecified" or a value.
using GitAnswer = std::array<std::string, gitAttributeNames.size()>;

// What one file's answer means for its check, each attribute named in its notes.
RuleHints hintsFromAnswer(const GitAnswer& answer);

struct GitAttributes;

// A run's git: nothing is started until a file asks.
std::shared_ptr<GitAttributes> startGitAttributes();

// The hints for the file at `path` (as crlscan opened it); called from any worker at once.
// A file in no work tree, or a run without git, gets none.
RuleHints gitHints(GitAttributes& git, const std::string& path);

// The files of one folder the walk has listed, by their paths as gitHints is given them, asked
// of git at once before any worker asks for them one by one: their answers are then waiting.
// True when `answered` (given) will be called once git has answered them all (or has ended),
// from another thread and with no lock of this file held, so that their checks can wait for it
// rather than for each answer: when git has many names to answer before these. False when it
// will not be: nothing was asked of git, or git answers these soon and each check waits for its
// own.
// `prefix` is what the folder's entries' paths start with; `seen`, when known, what its listing
// showed of .git and .gitattributes there.
bool announceToGit(GitAttributes& git, const std::string& prefix, const std::vector<std::string>& paths,
                   const GitEntriesSeen* seen = nullptr, std::function<void()> answered = {});

// Ends every git the run started; the lines -v prints once for the run ("git not found", files
// in no work tree).
std::vector<std::string> finishGitAttributes(GitAttributes& git);

}  // namespace crlscan
