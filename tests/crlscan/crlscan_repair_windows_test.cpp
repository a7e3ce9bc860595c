// SPDX-License-Identifier: BSD-2-Clause
// crlscan's in-place repair in the Windows build, run under Wine through its probe: what only
// Windows has to get right. What holds on every system is in crlscan_repair_test.cpp, made each
// way. Built only into the test build that runs the Windows programs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/crlscan/repair_runs.h"
#include "tests/harness/harness.h"

using namespace repairruns;

namespace fs = std::filesystem;

namespace {

TEST(WindowsRepair, ANonAsciiNameArrivesWhole) {
    const std::string name = "caf\xc3\xa9 \xe6\x97\xa5.txt";
    const RunResult r =
        runRepairProbe(RepairRun::ProbeUnderWine, {"crlf", name}, {.files = {{name, "a\nb"}}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{name, "a\r\nb"}}));
}

// Wine keeps no access lists: it shows one made from the Unix mode bits, others' among them
// (a new file here gets 0644, the umask the test prefix's server has). A file that keeps others
// out must not be replaced by one that lets them in; one whose access a new file would get
// anyway is rewritten without a list set at all (Wine would make it 0775).
TEST(WindowsRepair, TheNewFileNeverLetsInAnyoneTheOldOneKeptOut) {
    struct Case {
        mode_t mode;
        bool rewritten;
    };
    for (const Case c : {Case{0600, false}, Case{0640, false}, Case{0644, true}}) {
        const RunFolder folder;
        const std::string path = folder / "f.txt";
        writeFile(path, "a\nb\n");
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const Rewrite r = rewrite(RepairRun::ProbeUnderWine, folder.path, "f.txt");
        EXPECT_EQ(r.error, c.rewritten ? "" : "cannot keep its access control list: Operation not supported")
            << std::oct << c.mode;
        EXPECT_EQ(readFile(path), c.rewritten ? "a\r\nb\r\n" : "a\nb\n") << std::oct << c.mode;
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << c.mode;
        EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"f.txt"}) << std::oct << c.mode;
    }
}

TEST(WindowsRepair, NoOtherProgramMayWriteTheFileWhileItIsRepaired) {
    const RunResult r = runRepairProbe(RepairRun::ProbeUnderWine, {"crlf", "f.txt", "append-when-created"},
                                       {.files = {{"f.txt", "a\nb\n"}}});
    EXPECT_EQ(r.err, "repair_probe: the append was refused\n");
    EXPECT_EQ(r.out, "changed\n");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"f.txt", "a\r\nb\r\n"}}));
}

// A replacing move is refused while any handle is open on the old file: a glance that lasts a
// moment (here until the first refusal) delays the repair, and does not fail it.
TEST(WindowsRepair, AGlanceAtTheFileDuringTheMoveOnlyDelaysIt) {
    const RunResult r =
        runRepairProbe(RepairRun::ProbeUnderWine, {"crlf", "f.txt", "held-open-until-refused"},
                       {.files = {{"f.txt", "a\nb\n"}}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "changed\n");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"f.txt", "a\r\nb\r\n"}}));
}

}  // namespace
