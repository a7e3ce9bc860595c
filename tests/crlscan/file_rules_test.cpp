// SPDX-License-Identifier: BSD-2-Clause
// Which source's word decides a file's rules, and what git's attributes mean for its check.
#include <gtest/gtest.h>

#include "crlscan/rules/filerules.h"
#include "crlscan/rules/gitattributes.h"

namespace {

using crlscan::EolPolicy;
using crlscan::GitAnswer;
using crlscan::RuleHints;

// Leaves the other hints as constructed, so a row using it differs from the empty hints in its
// line end policy alone.
RuleHints eolHint(EolPolicy eol) {
    RuleHints hints;
    hints.eol = eol;
    return hints;
}

// Sets `normalised` and names no policy. resolveRules turns that into Consistent, but only when
// neither the command line nor EditorConfig names one.
RuleHints normalisedHint() {
    RuleHints hints;
    hints.normalised = true;
    return hints;
}

// Highest first: the command line, git's eol, EditorConfig, git's text without eol, the default.
TEST(FileRules, EachSourceYieldsToTheOneAboveIt) {
    // Where a row fills two sources, they would give different policies, so a wrong order cannot
    // pass by chance: git's Lf against EditorConfig's Crlf must come out as Lf.
    const struct {
        const char* what;
        std::optional<EolPolicy> commandLine;
        RuleHints git;
        RuleHints editorConfig;
        EolPolicy expected;
    } cases[] = {
        {"nothing said: the default", std::nullopt, {}, {}, EolPolicy::Crlf},
        {"the command line over git's eol", EolPolicy::Any, eolHint(EolPolicy::Lf), {}, EolPolicy::Any},
        {"the command line over EditorConfig", EolPolicy::Crlf, {}, eolHint(EolPolicy::Lf), EolPolicy::Crlf},
        {"the command line over git's text", EolPolicy::Lf, normalisedHint(), {}, EolPolicy::Lf},
        {"git's eol over EditorConfig", std::nullopt, eolHint(EolPolicy::Lf), eolHint(EolPolicy::Crlf),
         EolPolicy::Lf},
        {"EditorConfig over git's text", std::nullopt, normalisedHint(), eolHint(EolPolicy::Lf),
         EolPolicy::Lf},
        {"git's text alone: consistent", std::nullopt, normalisedHint(), {}, EolPolicy::Consistent},
        {"EditorConfig alone", std::nullopt, {}, eolHint(EolPolicy::Lf), EolPolicy::Lf},
    };
    for (const auto& one : cases) {
        crlscan::ScanOptions options;
        // The policy alone cannot tell that it was given, hence the flag beside it. In the row
        // with Crlf on the command line, Crlf is also the result when nothing is said; without
        // eolGiven, EditorConfig's Lf would win there.
        if (one.commandLine) {
            options.rules.eol = *one.commandLine;
            options.eolGiven = true;
        }
        EXPECT_EQ(crlscan::resolveRules(options, one.git, one.editorConfig).rules.eol, one.expected)
            << one.what;
    }
}

// Binary by git's word stands whatever EditorConfig says; git's trouble is the file's.
TEST(FileRules, GitsBinaryAndTroubleStandAboveEditorConfig) {
    // `binary` holds the reason as text, not a bare flag, and the notes travel beside it. Both
    // must come out of resolveRules unchanged, though EditorConfig names a policy for the same
    // file.
    RuleHints git;
    git.binary = "git attribute";
    git.notes = {"-text (git attribute)"};
    const crlscan::FileRules binary = crlscan::resolveRules({}, git, eolHint(EolPolicy::Lf));
    EXPECT_EQ(binary.binary, "git attribute");
    EXPECT_EQ(binary.notes, std::vector<std::string>{"-text (git attribute)"});
    // A fresh object, so that the error stands alone, with no binary reason or notes from above.
    RuleHints failed;
    failed.error = "git: fatal: no";
    EXPECT_EQ(crlscan::resolveRules({}, failed, eolHint(EolPolicy::Lf)).error, "git: fatal: no");
}

// The braces fill GitAnswer by position. All five parameters have one type, so two arguments in
// the wrong order still compile and only change what the case means.
GitAnswer answer(const char* binary, const char* text, const char* eol, const char* crlf,
                 const char* encoding) {
    return {binary, text, eol, crlf, encoding};
}

// Git's own word for an attribute that no pattern mentions. It says "set" for a bare name, "unset"
// for one with a minus, and otherwise the value itself, such as "auto" or "lf".
constexpr const char* unspecified = "unspecified";

// Each attribute and its legacy spelling, as git itself reads them for line ends.
TEST(FileRules, GitAttributesMeanWhatTheyMeanToGit) {
    // `text` and `normalised` are separate answers. Plain text gives both; text=auto gives
    // `normalised` alone, as the content still decides whether the file is text; eol=lf gives
    // `text` alone, because a named line end leaves nothing to be merely consistent about.
    const struct {
        const char* what;
        GitAnswer given;
        // Where this is true, the three fields after it stay empty: -text with eol=lf yields no
        // policy, and neither does a working-tree-encoding beside text and eol=crlf.
        bool binary;
        // Empty when git names no line end, and also for a value outside lf and crlf: "cr" gives
        // no policy and does not imply text.
        std::optional<EolPolicy> eol;
        bool text;
        bool normalised;
    } cases[] = {
        {"nothing set", answer(unspecified, unspecified, unspecified, unspecified, unspecified), false,
         std::nullopt, false, false},
        {"the binary macro", answer("set", "unset", unspecified, unspecified, unspecified), true,
         std::nullopt, false, false},
        {"-text", answer(unspecified, "unset", unspecified, unspecified, unspecified), true, std::nullopt,
         false, false},
        {"-text wins over eol", answer(unspecified, "unset", "lf", unspecified, unspecified), true,
         std::nullopt, false, false},
        {"text set after binary", answer("set", "set", unspecified, unspecified, unspecified), false,
         std::nullopt, true, true},
        {"text", answer(unspecified, "set", unspecified, unspecified, unspecified), false, std::nullopt, true,
         true},
        {"text=auto", answer(unspecified, "auto", unspecified, unspecified, unspecified), false, std::nullopt,
         false, true},
        {"eol=lf implies text", answer(unspecified, unspecified, "lf", unspecified, unspecified), false,
         EolPolicy::Lf, true, false},
        {"eol=crlf", answer(unspecified, unspecified, "crlf", unspecified, unspecified), false,
         EolPolicy::Crlf, true, false},
        {"text=auto eol=lf: the content decides binary",
         answer(unspecified, "auto", "lf", unspecified, unspecified), false, EolPolicy::Lf, false, false},
        {"an eol git does not know", answer(unspecified, unspecified, "cr", unspecified, unspecified), false,
         std::nullopt, false, false},
        {"-crlf as -text", answer(unspecified, unspecified, unspecified, "unset", unspecified), true,
         std::nullopt, false, false},
        {"crlf=input as eol=lf", answer(unspecified, unspecified, unspecified, "input", unspecified), false,
         EolPolicy::Lf, true, false},
        {"crlf as text", answer(unspecified, unspecified, unspecified, "set", unspecified), false,
         std::nullopt, true, true},
        {"text over the legacy -crlf", answer(unspecified, "set", unspecified, "unset", unspecified), false,
         std::nullopt, true, true},
        {"working-tree-encoding", answer(unspecified, "set", "crlf", unspecified, "UTF-16LE"), true,
         std::nullopt, false, false},
    };
    for (const auto& one : cases) {
        // The answers are plain strings, so no git runs here and the table holds on a system
        // without it.
        const RuleHints hints = crlscan::hintsFromAnswer(one.given);
        EXPECT_EQ(hints.binary.has_value(), one.binary) << one.what;
        EXPECT_EQ(hints.eol, one.eol) << one.what;
        EXPECT_EQ(hints.text, one.text) << one.what;
        EXPECT_EQ(hints.normalised, one.normalised) << one.what;
    }
}

// -v names each attribute git gave, in the order asked, and no other.
TEST(FileRules, GitNotesNameEachAttributeGiven) {
    // Five attributes are asked and four notes come back, as the unspecified crlf leaves none. The
    // eol=lf is still noted although -text beside it overrules it: the notes tell what git said,
    // not what the check applies.
    const RuleHints hints = crlscan::hintsFromAnswer(answer("set", "unset", "lf", unspecified, "UTF-16"));
    // The comparison covers order and number as well as words. The parentheses keep the macro from
    // taking the commas inside the braces as its own.
    EXPECT_EQ(hints.notes, (std::vector<std::string>{"binary (git attribute)", "-text (git attribute)",
                                                     "eol=lf (git attribute)",
                                                     "working-tree-encoding=UTF-16 (git attribute)"}));
    EXPECT_EQ(hints.binary, "git attribute");
}

}  // namespace
