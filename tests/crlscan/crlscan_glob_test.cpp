// SPDX-License-Identifier: BSD-2-Clause
// crlscan's own wildcards (the Windows build has no fnmatch) against the C library's fnmatch.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>

#include "crlscan/walk/glob.h"

using namespace crlscan;

namespace {

TEST(CrlscanWildcards, AsFnmatchReadsThem) {
    const char* cases[][2] = {
        {"*.txt", "a.txt"}, {"*.txt", ".txt"},    {"*.txt", "a.txt.bak"}, {"a?c", "abc"},
        {"a?c", "ac"},      {"[ab]*", "b1"},      {"[!ab]*", "b1"},       {"[^ab]*", "c1"},
        {"[a-c]x", "bx"},   {"[]]", "]"},         {"[!]]", "a"},          {"[", "["},
        {"a[", "a["},       {"\\*", "*"},         {"\\*", "a"},           {"*", ""},
        {"", ""},           {"**a", "xa"},        {"*a*b", "xaybz"},      {"*/x", "d/x"},
        {"sub*", "sub-"},   {"*.[ch]", "main.c"}, {"[a-]", "-"},          {"a*", "a"},
        {"?", ""}};
    for (const auto& [glob, name] : cases) {
        EXPECT_EQ(wildcardMatches(glob, name), fnmatch(glob, name, 0) == 0) << glob << " " << name;
    }
    std::mt19937 random(7);
    // Without '.', ':' and '=', which after a '[' in a set start the classes ("[:alpha:]") and
    // collating elements that crlscan's sets leave out.
    const std::string globChars = "ab*?[]!-\\x";
    const std::string nameChars = "ab.-]![";
    for (int round = 0; round < 200000; ++round) {
        std::string glob, name;
        for (std::size_t i = random() % 7; i > 0; --i) glob += globChars[random() % globChars.size()];
        for (std::size_t i = random() % 7; i > 0; --i) name += nameChars[random() % nameChars.size()];
        ASSERT_EQ(wildcardMatches(glob, name), fnmatch(glob.c_str(), name.c_str(), 0) == 0)
            << "glob '" << glob << "' name '" << name << "'";
    }
}

}  // namespace
