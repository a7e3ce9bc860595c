// SPDX-License-Identifier: BSD-2-Clause
// Failure reports, exit statuses and the exit actions.

#include <gtest/gtest.h>

#include "tests/harness/harness.h"

namespace {

RunResult exitActions(const std::string& how) {
    return runProgram({.args = {"exit-actions", how}, .program = probePath()});
}

TEST(ExitActions, RunNewestFirstAfterAStop) {
    const RunResult r = exitActions("stop");
    // B, A, then closeAllUnits, whose console close ends the record's line.
    EXPECT_EQ(r.out, "record\r\nstopped\r\n[B][A]\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(ExitActions, RunAfterAFailureReport) {
    const RunResult r = exitActions("fail");
    EXPECT_EQ(r.out, "record[B][A]\r\n");
    EXPECT_EQ(r.err, failureReport("6421", "WRITE", "PROBE", "file read-only or locked against writing"));
    EXPECT_EQ(r.exitStatus, 1);
}

TEST(ExitActions, AFailureInsideTheActionsIsReportedOnceAndTheRestStillRun) {
    const RunResult r = exitActions("fail-in-action");
    // The failing action is resumed by the report's own end; its second failure is passed over.
    EXPECT_EQ(r.out, "record\r\nstopped\r\n[B][F][F][F passed over][A]\r\n");
    EXPECT_EQ(r.err, failureReport("6422", "CLOSE", "PROBE", "no space left on device"));
    EXPECT_EQ(r.exitStatus, 1);
}

TEST(FailureReport, RefusedReadOfTheInputNamesTheFile) {
    SKIP_UNDER_WINE(notUnderWine::otherUser);
    // Write permission only: the open falls back to write-only access after the read-only
    // attempt, and the read is refused; the file stays as it was.
    const RunResult r = runProgram({.args = {"TEST.TXT"},
                                    .files = {{"TEST.TXT", "abc"}},
                                    .prepare = withMode({"TEST.TXT"}, 0222),
                                    .unprivileged = true});
    EXPECT_EQ(r.out, announcement("TEST.TXT") + crlf);  // no stop message, no closing line end
    EXPECT_EQ(r.err, failureReport("6500", "READ", "TEST.TXT", "file not open for reading or file locked"));
    EXPECT_EQ(r.files.at("TEST.TXT"), "abc");
    EXPECT_EQ(r.exitStatus, 1);
}

TEST(FailureReport, EndOfInputAtThePromptBeginsWithALineEnd) {
    const RunResult r = runProgram({.input = ""});
    EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.files.empty());
}

}  // namespace
