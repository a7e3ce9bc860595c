// SPDX-License-Identifier: BSD-2-Clause
// crlscan's in-place repair: the line-end policies over random inputs cut anywhere, the
// engine's repair for --fix=crlfix, and the atomic rewrite of a file (what it keeps, what it
// refuses, and what a failure or a kill part-way leaves behind).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crlscan/repair/lineends.h"
#include "crlscan/repair/replace.h"
#include "tests/crlscan/lineend_checks.h"
#include "tests/crlscan/repair_named.h"
#include "tests/crlscan/repair_runs.h"
#include "tests/harness/harness.h"

using namespace engine;
using namespace crlscan;

namespace fs = std::filesystem;

namespace {

using namespace lineendchecks;
using namespace repairruns;
// The three policies that touch line ends only, so referenceRepair can stand beside them without a
// check table. Crlfix also leaves out the bytes the table faults and is compared with engineRepair
// instead.
constexpr FixPolicy eolPolicies[] = {FixPolicy::Crlf, FixPolicy::Lf, FixPolicy::Any};
constexpr FixPolicy allPolicies[] = {FixPolicy::Crlf, FixPolicy::Lf, FixPolicy::Any, FixPolicy::Crlfix};

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct Repaired {
    Bytes bytes;
    bool changed = false;
};

// Feeds `input` in spans of the lengths `spanLength` gives, then finishes.
template <typename Lengths>
Repaired repairInSpans(FixPolicy policy, const CheckTable& table, const Bytes& input, Lengths spanLength) {
    // The span lengths come from the caller. A length of 0 is allowed: an empty span is fed and
    // the loop asks again, so a generator must give a non-zero length sooner or later.
    Repaired result;
    LineEndRepair repair = startRepair(policy, table);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t length = std::min(spanLength(), input.size() - at);
        repairSpan(repair, std::span(input).subspan(at, length), result.bytes);
        at += length;
    }
    // Whether a last CR stood alone is known only once no further span can bring its LF. So the
    // repair is finished before its changed flag is read: "\r" under Crlf must come out as "\r\n"
    // and count as changed.
    finishRepair(repair, result.bytes);
    result.changed = repair.changed;
    return result;
}

// The whole input as one span, the yardstick for the cut runs. For an empty input the loop in
// repairInSpans is never entered, which also keeps the length of 0 given here from looping for
// ever.
Repaired repairWhole(FixPolicy policy, const Bytes& input, const CheckTable& table = defaultTable()) {
    return repairInSpans(policy, table, input, [&] { return input.size(); });
}

// The policies written out token by token, as a reader of the option's description would.
Bytes referenceRepair(FixPolicy policy, const Bytes& input) {
    Bytes out;
    for (std::size_t at = 0; at < input.size(); ++at) {
        const std::uint8_t byte = input[at];
        // The bound is tested before the next byte is read, so a CR at the very end of the input
        // counts as a lone one.
        const bool pair = byte == cr && at + 1 < input.size() && input[at + 1] == lf;
        const bool lineEnd = byte == cr || byte == lf;
        if (!lineEnd) {
            out.push_back(byte);
            continue;
        }
        // The LF of a pair is stepped over here, so that the pair is written as one line end and
        // its LF is not met again as a lone one. The variable byte still holds the CR.
        if (pair) ++at;
        if (policy == FixPolicy::Crlf) {
            out.insert(out.end(), {cr, lf});
        } else if (policy == FixPolicy::Lf) {
            out.push_back(lf);
        } else if (byte == cr) {
            // Under Any a pair and a lone CR both end up here as CR LF, and a lone LF stays as it
            // is. "\r\r\n" gives CR LF for the first CR, which has no LF behind it, and CR LF for
            // the pair.
            out.insert(out.end(), {cr, lf});
        } else {
            out.push_back(lf);
        }
    }
    return out;
}

// Mostly line ends, so that every pairing of CR and LF turns up, among text and faulty bytes.
Bytes randomInput(std::mt19937& random, std::size_t maxLength) {
    static constexpr std::uint8_t alphabet[] = {cr, cr, cr, lf, lf, lf, 'a', 'z', ' ', 9, 0, 26, 200, 255};
    // Both bounds of the distribution are inclusive: empty inputs turn up too, and the last index
    // picked below must be one less than the number of entries.
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    Bytes bytes(length(random));
    for (auto& byte : bytes) byte = alphabet[pick(random)];
    return bytes;
}

// Gives each byte value a class of its own, CR and LF included: draws 0 to 2 of six accept it, 3
// and 4 make it a fault, 5 flags it. Pairing of CR is on or off by a coin toss.
CheckTable randomTable(std::mt19937& random) {
    std::array<ByteClass, 256> classOf{};
    std::uniform_int_distribution<int> kind(0, 5);
    for (auto& byteClass : classOf) {
        const int k = kind(random);
        byteClass = k < 3 ? ByteClass::Accepted : k < 5 ? ByteClass::Fault : ByteClass::Flagged;
    }
    return makeCheckTable(classOf, random() % 2 == 0 ? CrPairing::On : CrPairing::Off);
}

// The inputs are std::string literals with the s suffix because one of them holds a zero byte: as
// a plain C string, the last input would end after its tab.
TEST(LineEndRepair, SmallCasesUnderEachPolicy) {
    using namespace std::string_literals;
    struct Case {
        std::string input, crlf, lf, any;
    };
    const Case cases[] = {
        {""s, ""s, ""s, ""s},
        {"abc"s, "abc"s, "abc"s, "abc"s},
        {"\r"s, "\r\n"s, "\n"s, "\r\n"s},
        {"\n"s, "\r\n"s, "\n"s, "\n"s},
        {"\r\n"s, "\r\n"s, "\n"s, "\r\n"s},
        {"\n\r"s, "\r\n\r\n"s, "\n\n"s, "\n\r\n"s},
        {"\r\r\n"s, "\r\n\r\n"s, "\n\n"s, "\r\n\r\n"s},
        {"\n\n"s, "\r\n\r\n"s, "\n\n"s, "\n\n"s},
        {"a\rb\nc\r\nd"s, "a\r\nb\r\nc\r\nd"s, "a\nb\nc\nd"s, "a\r\nb\nc\r\nd"s},
        // Faulty bytes other than line ends are kept, whatever they are.
        {"\t\0\xff\x1a\r"s, "\t\0\xff\x1a\r\n"s, "\t\0\xff\x1a\n"s, "\t\0\xff\x1a\r\n"s},
    };
    for (const Case& c : cases) {
        const Bytes input = bytesOf(c.input);
        for (const auto& [policy, expected] :
             {std::pair{FixPolicy::Crlf, c.crlf}, std::pair{FixPolicy::Lf, c.lf},
              std::pair{FixPolicy::Any, c.any}}) {
            const Repaired got = repairWhole(policy, input);
            EXPECT_EQ(textOf(got.bytes), expected)
                << nameOf(policy) << " of " << testing::PrintToString(c.input);
            // The flag must agree with the bytes in both directions: "\n" is unchanged under Any
            // and Lf but changed under Crlf.
            EXPECT_EQ(got.changed, got.bytes != input)
                << nameOf(policy) << " of " << testing::PrintToString(c.input);
        }
    }
}

TEST(LineEndRepair, RandomInputsFollowThePolicyAndKeepEveryOtherByte) {
    // The seed is fixed, so a failing round comes back when the same build is run again.
    std::mt19937 random(18);
    for (int round = 0; round < 3000; ++round) {
        const Bytes input = randomInput(random, 200);
        for (const FixPolicy policy : eolPolicies) {
            const Repaired got = repairWhole(policy, input);
            ASSERT_TRUE(lineEndsFollow(policy, got.bytes))
                << nameOf(policy) << " of " << testing::PrintToString(textOf(input));
            ASSERT_EQ(withoutLineEnds(got.bytes), withoutLineEnds(input)) << nameOf(policy);
            // The exact comparison also settles how many line ends come out and where they stand.
            ASSERT_EQ(got.bytes, referenceRepair(policy, input))
                << nameOf(policy) << " of " << testing::PrintToString(textOf(input));
            ASSERT_EQ(got.changed, got.bytes != input) << nameOf(policy);
        }
    }
}

TEST(LineEndRepair, CrlfixGivesTheEnginesRepairedBytes) {
    // The engine's worked example: faulty bytes left out, every CR given its LF.
    const Bytes example = {65, 13, 66, 9, 13, 10, 10, 233, 13};
    // Traced through: 65 stays, the lone 13 gains a 10, 66 stays, 9 is dropped, the pair 13 10
    // stays, the second 10 has no CR before it and is dropped, 233 is dropped, and the last 13
    // gains a 10.
    EXPECT_EQ(repairWhole(FixPolicy::Crlfix, example).bytes, (Bytes{65, 13, 10, 66, 13, 10, 13, 10}));
    std::mt19937 random(1802);
    for (int round = 0; round < 2000; ++round) {
        // A fresh table every round, since for this policy the table decides which bytes are left
        // out. The same table must go to both sides of the comparison.
        const CheckTable table = randomTable(random);
        const Bytes input = randomInput(random, 200);
        const Repaired got = repairWhole(FixPolicy::Crlfix, input, table);
        ASSERT_EQ(got.bytes, engineRepair(table, input)) << testing::PrintToString(textOf(input));
        ASSERT_EQ(got.changed, got.bytes != input) << testing::PrintToString(textOf(input));
    }
}

// A caller may hand over a file in blocks of whatever length, so the state kept between spans must
// carry everything that matters, above all a CR whose LF may be the first byte of the next span.
TEST(LineEndRepair, AnyCutGivesTheSameBytes) {
    std::mt19937 random(1803);
    for (int round = 0; round < 60; ++round) {
        const CheckTable table = randomTable(random);
        Bytes input = randomInput(random, 5000);
        // Long runs between line ends too, so that the bulk copies and searches cross the cuts.
        if (round % 2 == 0) {
            // Each byte is kept with a chance of 1 in 40 and otherwise becomes 'x', so an input of
            // 5000 bytes keeps about 125 of its own.
            for (std::size_t at = 0; at < input.size(); ++at)
                if (random() % 40 != 0) input[at] = 'x';
        }
        for (const FixPolicy policy : allPolicies) {
            const Repaired whole = repairWhole(policy, input, table);
            for (const std::size_t fixed :
                 {std::size_t{1}, std::size_t{2}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025}}) {
                // Spans of one byte part every CR from its LF. With up to 5000 bytes of input, the
                // spans around 1024 still make several cuts.
                const Repaired cut = repairInSpans(policy, table, input, [&] { return fixed; });
                ASSERT_EQ(cut.bytes, whole.bytes) << nameOf(policy) << " in spans of " << fixed;
                ASSERT_EQ(cut.changed, whole.changed) << nameOf(policy) << " in spans of " << fixed;
            }
            // The range starts at 0, so empty spans fall between the others, also between a CR and
            // its LF. They must neither change the output nor settle a waiting CR.
            std::uniform_int_distribution<std::size_t> length(0, 40);
            const Repaired cut = repairInSpans(policy, table, input, [&] { return length(random); });
            ASSERT_EQ(cut.bytes, whole.bytes) << nameOf(policy) << " in random spans";
            ASSERT_EQ(cut.changed, whole.changed) << nameOf(policy) << " in random spans";
        }
    }
}

// Uses lstat, so a symbolic link is described itself and not its target. When the call fails, the
// test is marked as failed but goes on with a zeroed structure.
struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return info;
}

ReplaceResult replace(const std::string& path, FixPolicy policy = FixPolicy::Crlf,
                      HardLinks links = HardLinks::Refuse) {
    return replaceNamed(path, policy, defaultTable(), links);
}

// The effective user decides what the kernel permits. Root passes over the mode bits of a file, so
// some tests need root and others must expect something else from it.
bool isRoot() {
    return geteuid() == 0;
}

// Each behaviour that holds on every system, made each way this build has.
class InPlaceRepairEachWay : public ::testing::TestWithParam<RepairRun> {};

INSTANTIATE_TEST_SUITE_P(Runs, InPlaceRepairEachWay, ::testing::ValuesIn(repairRuns()));

TEST_P(InPlaceRepairEachWay, RewritesTheFileWithItsRepairedBytes) {
    // Over several read blocks, with a CR at the last byte of one of them.
    std::string big(700 * 1024, 'x');
    for (std::size_t at = 0; at < big.size(); at += 61) big[at] = '\n';
    // Index 262143, the last byte of the first 256 KiB. The 'y' behind it makes the CR a lone one,
    // so its LF has to be added between two blocks. The CR appended after that has nothing behind
    // it and tests the end of the file.
    big[256 * 1024 - 1] = '\r';
    big[256 * 1024] = 'y';
    big += '\r';
    // The length 19 is given because the text holds a zero byte; without it the string would end
    // after \x80, at 16 bytes. Both texts hold a lone CR, so even Any, which keeps lone LFs, has
    // something to change.
    const std::pair<const char*, std::string> texts[] = {
        {"small", std::string("one\ntwo\rthree\r\n\x80\x00\t\r", 19)},
        {"big", big},
    };
    for (const auto& [what, text] : texts) {
        for (const FixPolicy policy : allPolicies) {
            const RunFolder folder;
            writeFile(folder / "f.txt", text);
            const Rewrite result = rewrite(GetParam(), folder.path, "f.txt", policy);
            EXPECT_EQ(result.error, "") << what << " " << nameOf(policy);
            EXPECT_TRUE(result.changed) << what << " " << nameOf(policy);
            EXPECT_TRUE(readFile(folder / "f.txt") == repairedText(policy, text))
                << what << " " << nameOf(policy);
            // The folder listing is compared whole, so a temporary file left behind by a
            // successful rewrite fails the test as well.
            EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"f.txt"})
                << what << " " << nameOf(policy);
        }
    }
}

TEST_P(InPlaceRepairEachWay, TheLongestNameHasRoomForItsTemporaryFile) {
    const RunFolder folder;
    // 255 bytes is the longest file name common Linux file systems take. A temporary name made by
    // adding to the full name would be refused, and the rewrite with it.
    const std::string name(255, 'n');
    writeFile(folder / name, "a\nb");
    const Rewrite result = rewrite(GetParam(), folder.path, name);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(readFile(folder / name), "a\r\nb");
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{name});
}

TEST_P(InPlaceRepairEachWay, AFileThatWouldNotChangeIsNotWritten) {
    // Under Crlf the tab and \x80 are faults but stay in the file, so nothing is left to rewrite.
    // The Crlfix text must have no such bytes, because that policy would drop them. The last case
    // is an empty file.
    const std::pair<FixPolicy, std::string> clean[] = {
        {FixPolicy::Crlf, "a\r\nb\r\n\t\x80"}, {FixPolicy::Lf, "a\nb\n"}, {FixPolicy::Any, "a\r\nb\n"},
        {FixPolicy::Crlfix, "a\r\nb\r\n"},     {FixPolicy::Crlf, ""},
    };
    for (const auto& [policy, text] : clean) {
        const RunFolder folder;
        const std::string path = folder / "f.txt";
        writeFile(path, text);
        // A time stamp far in the past, so that a write made now would show. It is set before the
        // first stat, because setting it changes the inode's change time, which is compared below.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        const struct stat before = statOf(path);
        const Rewrite result = rewrite(GetParam(), folder.path, "f.txt", policy);
        EXPECT_EQ(result.error, "") << nameOf(policy);
        EXPECT_FALSE(result.changed) << nameOf(policy);
        const struct stat after = statOf(path);
        // A new file renamed over the old one would bring another inode number, even if its bytes
        // and its time stamp were the same.
        EXPECT_EQ(after.st_ino, before.st_ino) << nameOf(policy);
        EXPECT_EQ(after.st_mtim.tv_sec, 1000000000) << nameOf(policy);
        // A program can set the modification time back but not the change time, so this also
        // catches a rewrite that restores the former.
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec) << nameOf(policy);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << nameOf(policy);
        EXPECT_EQ(readFile(path), text);
        EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"f.txt"});
    }
}

TEST(InPlaceRepair, KeepsThePermissionBits) {
    // The group write bit in 02775 would be cleared by a common umask of 022 at creation, so a
    // mode merely passed to open is not enough. The last two modes carry the set-group-ID and the
    // set-user-ID bit.
    for (const mode_t mode : {0600u, 0640u, 0751u, 0444u, 02775u, 04755u}) {
        if (mode == 0444 && !isRoot()) continue;  // refused to an ordinary user: see the read-only test
        const RunFolder folder;
        const std::string path = folder / "f.txt";
        writeFile(path, "a\nb\n");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const ReplaceResult result = replace(path);
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.changed);
        EXPECT_EQ(statOf(path).st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(readFile(path), "a\r\nb\r\n");
    }
}

TEST(InPlaceRepair, KeepsTheOwnerAndGroupAsRoot) {
    if (!isRoot()) GTEST_SKIP() << "only root can give a file to another user";
    const RunFolder folder;
    const std::string path = folder / "f.txt";
    writeFile(path, "a\rb\r");
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    // Set after the chown, which clears it: the new file must be given its owner before its mode.
    ASSERT_EQ(chmod(path.c_str(), 04750), 0);
    const ReplaceResult result = replace(path);
    EXPECT_EQ(result.error, "");
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_gid, nobody);
    EXPECT_EQ(after.st_mode & 07777, 04750u);
    EXPECT_EQ(readFile(path), "a\r\nb\r\n");
}

std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t got = getxattr(path.c_str(), name, value.data(), value.size());
    // A missing attribute, or one that cannot be read, gives an empty string, which then fails the
    // comparison with the expected value.
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return value;
}

TEST(InPlaceRepair, KeepsTheExtendedAttributesAndTheAccessControlList) {
    const RunFolder folder;
    const std::string path = folder / "f.txt";
    writeFile(path, "a\nb\n");
    // Setting the attribute doubles as the question whether this file system has any. The size 4
    // counts the letters of "kept" without a closing zero byte.
    if (setxattr(path.c_str(), "user.origin", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no extended attributes here (" << std::strerror(errno) << ")";
    }
    // The kernel's form of an access list: the owner rw, user nobody r, the group and the mask
    // r, others nothing.
    const auto entry = [](std::string& acl, std::uint32_t tag, std::uint32_t perm, std::uint32_t id) {
        // Each entry takes eight bytes, low byte first: two for the tag, two for the permissions,
        // four for the id. The owner's entry, tag 1 with permission 6, becomes 01 00 06 00 ff ff
        // ff ff.
        for (const auto& [value, bytes] : {std::pair{tag, 2}, std::pair{perm, 2}, std::pair{id, 4}})
            for (int shift = 0; shift < 8 * bytes; shift += 8)
                acl += static_cast<char>((value >> shift) & 0xffu);
    };
    // The list starts with its version number, 2, in four bytes. With the five entries it comes to
    // 4 + 5 * 8 = 44 bytes.
    std::string acl("\x02\0\0\0", 4);
    // Only the entry with tag 0x02 names a user; the others carry ~0 as their id. The kernel wants
    // the entries in ascending order of tag, and a mask, tag 0x10, as soon as a user is named.
    entry(acl, 0x01, 6, ~0u);
    entry(acl, 0x02, 4, 65534);
    entry(acl, 0x04, 4, ~0u);
    entry(acl, 0x10, 4, ~0u);
    entry(acl, 0x20, 0, ~0u);
    if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "no access control lists here (" << std::strerror(errno) << ")";
    }
    const std::string aclBefore = attribute(path, "system.posix_acl_access");
    // Read only after the list is set, because the list changes the mode: the group bits then show
    // the mask. Owner rw, mask r and others nothing make 0640.
    const mode_t modeBefore = statOf(path).st_mode;
    const ReplaceResult result = replace(path);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(readFile(path), "a\r\nb\r\n");
    EXPECT_EQ(attribute(path, "user.origin"), "kept");
    EXPECT_EQ(attribute(path, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(statOf(path).st_mode, modeBefore);
}

// Renaming a new file over the name given would turn the link into a regular file and leave the
// target unrepaired, so the rewrite has to follow the chain to its end first.
TEST_P(InPlaceRepairEachWay, ASymbolicLinkHasItsTargetRewrittenAndStaysALink) {
    const RunFolder folder;
    fs::create_directory(folder / "real");
    writeFile(folder / "real/t.txt", "a\nb");
    fs::create_symlink("real/t.txt", folder / "link.txt");
    // A chain: a link to the link.
    fs::create_symlink("link.txt", folder / "link2.txt");
    const Rewrite result = rewrite(GetParam(), folder.path, "link2.txt", FixPolicy::Crlf);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(readFile(folder / "real/t.txt"), "a\r\nb");
    EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
    // The text stored in each link is compared, so a link made anew with another path to the same
    // file would be noticed.
    EXPECT_EQ(fs::read_symlink(folder / "link.txt"), "real/t.txt");
    EXPECT_EQ(fs::read_symlink(folder / "link2.txt"), "link.txt");
    EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"link.txt", "link2.txt", "real"}));
    EXPECT_EQ(namesIn(folder / "real"), std::vector<std::string>{"t.txt"});
}

TEST_P(InPlaceRepairEachWay, HardLinksAreRefusedUnlessAllowed) {
    const RunFolder folder;
    const std::string path = folder / "a.txt";
    writeFile(path, "a\nb\n");
    ASSERT_EQ(link(path.c_str(), (folder / "b.txt").c_str()), 0);
    // A new file renamed into place takes over one name only, so the names would no longer share
    // their content. That is why the default is to refuse, with the number of names in the
    // message.
    const Rewrite refused = rewrite(GetParam(), folder.path, "a.txt", FixPolicy::Crlf, HardLinks::Refuse);
    EXPECT_EQ(refused.error, "has 2 hard links; not rewritten (--fix-hard-links to rewrite this name only)");
    EXPECT_FALSE(refused.changed);
    EXPECT_EQ(readFile(path), "a\nb\n");
    EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"a.txt", "b.txt"}));

    // Noted while both names still lead to this inode, to show further down that the allowed
    // rewrite put a new file under a.txt.
    const ino_t shared = statOf(path).st_ino;
    const Rewrite allowed = rewrite(GetParam(), folder.path, "a.txt", FixPolicy::Crlf, HardLinks::Allow);
    EXPECT_EQ(allowed.error, "");
    EXPECT_TRUE(allowed.changed);
    EXPECT_EQ(readFile(path), "a\r\nb\r\n");
    EXPECT_EQ(readFile(folder / "b.txt"), "a\nb\n");  // the other name keeps the old file
    EXPECT_NE(statOf(path).st_ino, shared);
    // The count falls from 2 to 1 because the old file lost the name a.txt to the new one.
    EXPECT_EQ(statOf(folder / "b.txt").st_nlink, 1u);
}

TEST_P(InPlaceRepairEachWay, AHardLinkedFileThatWouldNotChangeIsNoTrouble) {
    const RunFolder folder;
    const std::string path = folder / "a.txt";
    writeFile(path, "a\r\nb\r\n");
    ASSERT_EQ(link(path.c_str(), (folder / "b.txt").c_str()), 0);
    // Called with the default of refusing links. The refusal is about parting the names, so it
    // must not come up when there is nothing to rewrite; the link count of 2 afterwards shows that
    // they still share one file.
    const Rewrite result = rewrite(GetParam(), folder.path, "a.txt");
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(statOf(path).st_nlink, 2u);
}

TEST_P(InPlaceRepairEachWay, RefusesWhatItMayNotOrCannotRewrite) {
    const bool windows = GetParam() == RepairRun::ProbeUnderWine;
    struct Case {
        std::string name;
        std::string error;
    };
    std::vector<Case> cases = {
        {"dir", "Is a directory"},
        {"missing.txt", "No such file or directory"},
        {windows ? "NUL" : "/dev/null", "not a regular file; not rewritten"},
    };
    if (windows) {
        // The read-only attribute, which even root's Windows program keeps to; on Linux another
        // user meets the mode bits (AFileItMayNotWriteIsNotReplaced).
        cases.push_back({"readonly.txt", "Permission denied"});
    } else {
        // Opening a FIFO for reading normally blocks until some program opens it for writing, and
        // none does here: such an open would hang the test instead of failing it.
        cases.push_back({"fifo", "not a regular file; not rewritten"});  // and not waited on for a writer
    }
    const RunFolder folder;
    fs::create_directory(folder / "dir");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    writeFile(folder / "readonly.txt", "a\nb");
    ASSERT_EQ(chmod((folder / "readonly.txt").c_str(), 0444), 0);
    for (const Case& c : cases) {
        const Rewrite result = rewrite(GetParam(), folder.path, c.name);
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_FALSE(result.changed) << c.name;
        // The same three names after every case: no temporary file was left, and missing.txt was
        // not created by the attempt.
        EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"dir", "fifo", "readonly.txt"})) << c.name;
        EXPECT_EQ(readFile(folder / "readonly.txt"), "a\nb") << c.name;
    }
}

TEST(InPlaceRepair, AReadErrorIsGivenInTheSystemsWords) {
    // A regular file to stat whose reading fails: this process's memory at address 0.
    const ReplaceResult result = replace("/proc/self/mem");
    // Opening the file and finding it regular both succeed; the first read then fails with EIO,
    // because nothing is mapped at address 0. The message must name the step that failed.
    EXPECT_EQ(result.error, "read error: Input/output error");
    EXPECT_FALSE(result.changed);
}

TEST(InPlaceRepair, AFolderItMayNotWriteLeavesTheFileAsItWas) {
    const RunFolder folder;
    const std::string path = folder / "f.txt";
    writeFile(path, "a\nb\n");
    // Root's folder, readable by all; the file writable by all, the folder by its owner only.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // The probe runs as an ordinary user. Under root it meets the folder as one of the others,
    // whom 0755 gives no write access; when the tests run as an ordinary user, the owner's own
    // write bit has to go as well, hence 0555.
    ASSERT_EQ(chmod(folder.path.c_str(), isRoot() ? 0755 : 0555), 0);
    const RunResult r = runRepairProbe(RepairRun::Probe, {"crlf", path}, {.unprivileged = true});
    // Write access is given back before the checks, since an ordinary user could not remove the
    // file from the folder without it.
    chmod(folder.path.c_str(), 0755);
    EXPECT_EQ(r.err, "repair_probe: " + path + ": cannot create a temporary file in " + folder.path +
                         ": Permission denied\n");
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(readFile(path), "a\nb\n");
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"f.txt"});
}

TEST(InPlaceRepair, AnotherUsersSetIdFileLosesItsSetIdBitsWithItsOwner) {
    if (!isRoot()) GTEST_SKIP() << "needs a file of root's that another user may rewrite";
    // A repaired copy with bytes, and one with none at all (only the bits are left to clear).
    const std::pair<const char*, std::string> cases[] = {{"crlf", "a\nb\n"}, {"crlfix", "\t\t"}};
    for (const auto& [policy, text] : cases) {
        const RunFolder folder;
        const std::string path = folder / "f.txt";
        writeFile(path, text);
        // Set-user-ID and set-group-ID, with all access for everybody, so that the unprivileged
        // probe may write the file. The set-ID bits are what must be gone afterwards.
        ASSERT_EQ(chmod(path.c_str(), 06777), 0);
        const RunResult r =
            runRepairProbe(RepairRun::Probe, {policy, path}, {.unprivileged = true, .folder = folder.path});
        EXPECT_EQ(r.err, "") << policy;
        EXPECT_EQ(r.out, "changed\n") << policy;
        // The new file belongs to the user who made it. Had it kept the set-user-ID bit, it would
        // run with that user's rights instead of root's. Linux clears the bits on an ordinary
        // user's write, but a repaired copy without bytes has no write to do that.
        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_uid, 65534u) << policy;
        EXPECT_EQ(after.st_mode & 07777, 0777u) << policy;
        EXPECT_EQ(readFile(path),
                  repairedText(policy == std::string("crlf") ? FixPolicy::Crlf : FixPolicy::Crlfix, text));
    }
}

TEST(InPlaceRepair, AFileItMayNotWriteIsNotReplaced) {
    // The folder would let the rename replace it, but the file itself is read-only to this user.
    const RunResult r = runRepairProbe(
        RepairRun::Probe, {"crlf", "f.txt"},
        {.files = {{"f.txt", "a\nb\n"}}, .prepare = withMode({"f.txt"}, 0444), .unprivileged = true});
    EXPECT_EQ(r.err, "repair_probe: f.txt: Permission denied\n");
    EXPECT_EQ(r.exitStatus, 2);
    // Comparing the whole map covers the content and the absence of a temporary file in one step.
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"f.txt", "a\nb\n"}}));
}

TEST(InPlaceRepair, AnImmutableFileIsNotReplacedEvenByRoot) {
    const RunFolder folder;
    const std::string path = folder / "f.txt";
    writeFile(path, "a\nb\n");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // Reads the flags, adds the immutable one and writes them back. The && skips the write when
    // the read failed, so no made-up flags are stored. Setting this flag takes a privilege that
    // ordinary users lack.
    const bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     ((flags |= FS_IMMUTABLE_FL), ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    // Saved at once, because the close below may change errno before the skip message is built.
    const int error = errno;
    if (!set) {
        close(fd);
        GTEST_SKIP() << "cannot make a file immutable here (" << std::strerror(error) << ")";
    }
    // The folder would let a rename replace it; the file itself refuses every change.
    const ReplaceResult result = replace(path);
    // The flag is taken off before any check, through the descriptor opened earlier. While it is
    // set not even root can delete the file, and the folder could not be cleared away.
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    EXPECT_EQ(result.error, "Operation not permitted");
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(readFile(path), "a\nb\n");
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"f.txt"});
}

TEST(InPlaceRepair, AFailedWritePartWayLeavesTheOldFileAndNoTemporaryFile) {
    std::string text(100 * 1024, 'x');
    for (std::size_t at = 0; at < text.size(); at += 50) text[at] = '\n';
    // The text has 2048 line ends, so the repaired copy would need 102400 + 2048 = 104448 bytes.
    // The limit of 4096 is met early in the writing, when a temporary file already exists.
    const RunResult r = runRepairProbe(RepairRun::Probe, {"crlf", "f.txt"},
                                       {.files = {{"f.txt", text}}, .fileSizeLimit = 4096});
    EXPECT_EQ(r.err, "repair_probe: f.txt: cannot write the repaired copy: File too large\n");
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.files.size(), 1u);
    EXPECT_TRUE(r.files.at("f.txt") == text);
}

TEST(InPlaceRepair, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
    if (!isRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const RunFolder folder;
    const std::string disk = folder / "disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                     << "); the file-size limit test covers a write failing part-way";
    }
    // 200 KiB with an LF every 20 bytes: the repaired copy has 10240 bytes more, 210 KiB. The old
    // file fits on the 256 KiB disk, but the two together do not.
    std::string text(200 * 1024, 'x');
    for (std::size_t at = 0; at < text.size(); at += 20) text[at] = '\n';
    writeFile(disk + "/f.txt", text);
    const ReplaceResult result = replace(disk + "/f.txt");
    // Content and names are collected before the disk is unmounted, because both are gone with it.
    // The checks come after, so that a failed one leaves no mount behind.
    const bool same = readFile(disk + "/f.txt") == text;
    const std::vector<std::string> names = namesIn(disk);
    umount2(disk.c_str(), MNT_DETACH);
    EXPECT_EQ(result.error, "cannot write the repaired copy: No space left on device");
    EXPECT_FALSE(result.changed);
    EXPECT_TRUE(same);
    EXPECT_EQ(names, std::vector<std::string>{"f.txt"});
}

TEST(InPlaceRepair, ADeadlySignalLeavesTheOldFileAndNoTemporaryFile) {
    // Each signal that ends a run by default: an interrupt, a closed terminal or reader, a kill.
    for (const int signal : {SIGINT, SIGHUP, SIGPIPE, SIGTERM, SIGQUIT}) {
        const RunResult r =
            runRepairProbe(RepairRun::Probe, {"crlf", "f.txt", "raise=" + std::to_string(signal)},
                           {.files = {{"f.txt", "a\nb\n"}}});
        // A run ended by a signal is expected as 128 plus the signal's number: SIGINT, 2, gives
        // 130 and SIGTERM, 15, gives 143.
        EXPECT_EQ(r.exitStatus, 128 + signal) << strsignal(signal);
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"f.txt", "a\nb\n"}})) << strsignal(signal);
    }
}

// Starts the probe and returns at once with its process id, so that the caller can change the file
// or kill the probe while it runs. The caller has to wait for the child.
pid_t startProbe(const std::vector<std::string>& args) {
    std::vector<std::string> words = {REPAIR_PROBE};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        // Standard output goes to /dev/null to keep the probe's report out of the test's own
        // output; standard error stays connected.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit leaves out the exit handlers and the flushing of
        // buffers copied from the test process, which exit would run a second time in the child.
        _exit(127);
    }
    return child;
}

// Waits again when a signal interrupts the call. The result is the raw wait status, not the exit
// code: 0 means a normal exit with code 0, other values need WEXITSTATUS and its like.
int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(InPlaceRepair, AChangeByAnotherProgramMeanwhileIsNotOverwritten) {
    const RunFolder folder;
    const std::string path = folder / "big.txt";
    std::string old(24 * 1024 * 1024, 'x');
    for (std::size_t at = 0; at < old.size(); at += 73) old[at] = '\n';
    // The other program appends once the repaired copy is under way; a rewrite done before the
    // append is seen is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Written anew for every attempt, because an attempt that came too late leaves the file
        // repaired, with or without the append.
        writeFile(path, old);
        const pid_t child = startProbe({"crlf", path});
        bool underWay = false;
        // waitpid with WNOHANG gives 0 as long as the child runs. The second name in the folder is
        // the temporary file, the sign that the copy has been started.
        while (!underWay && waitpid(child, nullptr, WNOHANG) == 0) {
            underWay = namesIn(folder.path).size() > 1;
            if (!underWay) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The loop ended because waitpid had already collected the child, so it must not be waited
        // for again.
        if (!underWay) continue;
        std::ofstream(path, std::ios::binary | std::ios::app) << "added\n";
        const int status = waitFor(child);
        if (readFile(path) != old + "added\n") continue;  // renamed before the append
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"big.txt"});
        return;
    }
    FAIL() << "the rewrite never lasted long enough for the append";
}

TEST(InPlaceRepair, AnAppendOnceTheTemporaryFileExistsIsNotOverwritten) {
    // The same rule without a race against the clock: the probe is told to append by itself, so
    // the change comes at a fixed point and a single run is enough.
    const RunResult r = runRepairProbe(RepairRun::Probe, {"crlf", "f.txt", "append-when-created"},
                                       {.files = {{"f.txt", "a\nb\n"}}});
    EXPECT_EQ(r.err, "repair_probe: f.txt: changed while being repaired; not rewritten\n");
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"f.txt", "a\nb\nadded\n"}}));
}

TEST(InPlaceRepair, AKillAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
    const RunFolder folder;
    const std::string path = folder / "big.txt";
    std::string old(24 * 1024 * 1024, 'x');
    for (std::size_t at = 0; at < old.size(); at += 73) old[at] = '\n';
    const std::string repaired = repairedText(FixPolicy::Crlf, old);
    writeFile(path, old);

    // How long a whole rewrite takes here, so that the kills fall all over it.
    const auto started = std::chrono::steady_clock::now();
    // This trial run has to succeed in full, as its duration sets the range of the delays below.
    ASSERT_EQ(waitFor(startProbe({"crlf", path})), 0);
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(readFile(path) == repaired);

    std::mt19937 random(1804);
    // Past the measured time too: a rewrite of a file just written takes longer to flush.
    std::uniform_int_distribution<long> delay(0, whole.count() * 2);
    int oldSeen = 0;
    int newSeen = 0;
    int tempsLeft = 0;
    for (int round = 0; round < 30; ++round) {
        writeFile(path, old);
        const pid_t child = startProbe({"crlf", path});
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child, SIGKILL);
        // The child is waited for before the file is read, so nothing can change it any more. If
        // the probe had already finished, the signal does nothing and this only collects its
        // status.
        waitFor(child);
        const std::string now = readFile(path);
        const bool isOld = now == old;
        const bool isNew = now == repaired;
        ASSERT_TRUE(isOld || isNew) << "round " << round << ": " << now.size()
                                    << " bytes, neither old nor new";
        oldSeen += isOld ? 1 : 0;
        newSeen += isNew ? 1 : 0;
        // At most the one temporary file the kill interrupted, beside the file, named as such.
        std::vector<std::string> names = namesIn(folder.path);
        ASSERT_LE(names.size(), 2u);
        for (const std::string& name : names) {
            if (name == "big.txt") continue;
            // rfind with position 0 tests for a prefix: the temporary file's name starts with a
            // dot, the file's own name and ".crlscan-".
            ASSERT_EQ(name.rfind(".big.txt.crlscan-", 0), 0u) << name;
            // Removed in every round, since SIGKILL gives the probe no chance to do it. Otherwise
            // leftovers would add up and break the limit of two names.
            fs::remove(folder / name);
            ++tempsLeft;
        }
    }
    // The counts are printed and not checked, because where the kills fall depends on the speed of
    // the machine.
    std::printf("whole rewrite %ld us; after 30 kills: old %d, new %d, temporary files left %d\n",
                static_cast<long>(whole.count()), oldSeen, newSeen, tempsLeft);
}

}  // namespace
