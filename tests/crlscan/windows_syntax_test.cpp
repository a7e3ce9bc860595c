// SPDX-License-Identifier: BSD-2-Clause
// How the walk names what it finds, how a wildcard reads a name and which reparse points are
// links, in each system's syntax: pure functions, so Windows's rules are tested on every system.
#include <gtest/gtest.h>

#include "crlscan/system/reparse.h"
#include "crlscan/walk/glob.h"
#include "crlscan/walk/paths.h"

using namespace crlscan;

namespace {

TEST(CrlscanPaths, OneSeparatorBetweenAFolderAndItsEntry) {
    struct Case {
        PathSyntax syntax;
        const char* folder;
        const char* joined;  // with "a.txt"
    };
    const Case cases[] = {
        {PathSyntax::Posix, "d", "d/a.txt"},
        {PathSyntax::Posix, "d/", "d/a.txt"},
        {PathSyntax::Posix, "", "a.txt"},
        {PathSyntax::Posix, "d\\", "d\\/a.txt"},  // '\' is a name's character there
        {PathSyntax::Posix, "Y:", "Y:/a.txt"},
        {PathSyntax::Windows, "d", "d/a.txt"},
        {PathSyntax::Windows, "d/", "d/a.txt"},
        {PathSyntax::Windows, "d\\", "d\\a.txt"},
        {PathSyntax::Windows, ".\\d", ".\\d\\a.txt"},
        {PathSyntax::Windows, ".\\d/e", ".\\d/e/a.txt"},  // the last separator given
        {PathSyntax::Windows, "Y:", "Y:a.txt"},           // the drive's current folder
        {PathSyntax::Windows, "y:", "y:a.txt"},
        {PathSyntax::Windows, "Y:d", "Y:d/a.txt"},
        {PathSyntax::Windows, "Y:\\", "Y:\\a.txt"},
        {PathSyntax::Windows, "1:", "1:/a.txt"},
        {PathSyntax::Windows, "\\\\?\\C:\\d", "\\\\?\\C:\\d\\a.txt"},
        {PathSyntax::Windows, "\\\\?\\C:\\d\\", "\\\\?\\C:\\d\\a.txt"},
        {PathSyntax::Windows, "\\\\?\\C:\\d/", "\\\\?\\C:\\d/\\a.txt"},  // no separator there
        {PathSyntax::Windows, "\\\\.\\C:\\d", "\\\\.\\C:\\d\\a.txt"},
        {PathSyntax::Windows, "\\\\host\\share", "\\\\host\\share\\a.txt"},
        {PathSyntax::Windows, "//host/share/", "//host/share/a.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joinPath(c.folder, "a.txt", c.syntax), c.joined) << c.folder;
        // The prefix every entry shares is the same join.
        EXPECT_EQ(joinPath(c.folder, "", c.syntax) + "a.txt", c.joined) << c.folder;
    }
}

TEST(CrlscanPaths, AFolderNamedWithSeparatorsAtItsEndIsTheFolder) {
    struct Case {
        PathSyntax syntax;
        const char* path;
        const char* bare;
    };
    const Case cases[] = {
        {PathSyntax::Posix, "dir//", "dir"},
        {PathSyntax::Posix, "/", "/"},
        {PathSyntax::Posix, "dir\\", "dir\\"},
        {PathSyntax::Windows, "dir\\/\\", "dir"},
        {PathSyntax::Windows, "C:\\", "C:\\"},
        {PathSyntax::Windows, "C:", "C:"},
        {PathSyntax::Windows, "\\\\?\\C:\\d\\", "\\\\?\\C:\\d"},
    };
    for (const Case& c : cases) EXPECT_EQ(withoutTrailingSeparators(c.path, c.syntax), c.bare) << c.path;
}

// On Windows '\' separates as '/' does, in a pattern as in a name, and is never an escape;
// letters match in either case. POSIX reads the same patterns as fnmatch does.
TEST(CrlscanPaths, WindowsWildcardsTakeBackslashAsASeparatorAndIgnoreCase) {
    struct Case {
        const char* glob;
        const char* name;
        bool posix;
        bool windows;
    };
    const Case cases[] = {
        {"d\\a.txt", "d/a.txt", false, true},
        {"d/a.txt", "d\\a.txt", false, true},
        {"\\*", "*", true, false},
        {"\\*", "\\x", false, true},
        {"*.TXT", "a.txt", false, true},
        {"A.txt", "a.TXT", false, true},
        {"[A-C]x", "bx", false, true},
        {"[a-c]x", "Bx", false, true},
        {"[\\]]", "]", true, false},
        {"d[\\/]a", "d/a", true, true},
        {"d?a", "d\\a", true, true},
        {"caf\xc3\xa9", "CAF\xc3\xa9", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcardMatches(c.glob, c.name, PathSyntax::Posix), c.posix) << c.glob << " " << c.name;
        EXPECT_EQ(wildcardMatches(c.glob, c.name, PathSyntax::Windows), c.windows) << c.glob << " " << c.name;
    }
    // A name given on the command line matches by its last parts, after either separator.
    EXPECT_TRUE(globMatches("sub", "d\\sub", NameMatch::AnySuffix, PathSyntax::Windows));
    EXPECT_TRUE(globMatches("a.txt", "d\\a.txt", NameMatch::AnySuffix, PathSyntax::Windows));
    EXPECT_FALSE(globMatches("a.txt", "d\\a.txt", NameMatch::AnySuffix, PathSyntax::Posix));
    EXPECT_FALSE(globMatches("a.txt", "d\\a.txt", NameMatch::Whole, PathSyntax::Windows));
    EXPECT_TRUE(globMatches("x", "\\\\?\\C:\\x", NameMatch::AnySuffix, PathSyntax::Windows));
}

}  // namespace

namespace {

// Wine makes no reparse point but its symbolic links, so the tags Windows gives are read here: a
// name surrogate is a link the walk does not follow, anything else the file or folder it holds.
TEST(CrlscanReparseTags, OnlyANameSurrogateIsALink) {
    struct Case {
        const char* what;
        std::uint32_t tag;
        bool link;
    };
    const Case cases[] = {
        {"symbolic link", 0xA000000C, true},
        {"junction", 0xA0000003, true},
        {"WSL link", 0xA000001D, true},
        {"Wine's link, no tag", 0, true},
        {"deduplicated", 0x80000013, false},
        {"OneDrive placeholder", 0x9000001A, false},
        {"cloud, subtype", 0x9000701A, false},
        {"compressed (WOF)", 0x80000017, false},
        {"HSM", 0xC0000004, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isLinkTag(c.tag), c.link) << c.what;
}

}  // namespace
