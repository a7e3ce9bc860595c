// SPDX-License-Identifier: BSD-2-Clause
#include "native/writeall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using native::WriteOutcome;
using native::WriteStep;

// A system that answers each write with the next of `steps`, keeping what it takes; a write
// past the last step fails loudly rather than hang the test.
struct FakeSystem {
    std::vector<WriteStep> steps;
    // Also the index of the next step to hand out.
    std::size_t calls = 0;
    std::vector<std::uint8_t> taken;

    native::WriteOnce writer() {
        // The lambda holds a pointer to this object, so the FakeSystem must outlive the writer and
        // stay where it is; the test then reads the results from that same object.
        return [this](std::span<const std::uint8_t> rest) {
            if (calls >= steps.size()) return WriteStep{0, EIO};
            WriteStep step = steps[calls++];
            if (step.error == 0) {
                // A step may offer more than is left: it is cut to the remaining bytes, as a real
                // write never takes more than it was given.
                step.taken = std::min(step.taken, rest.size());
                taken.insert(taken.end(), rest.begin(),
                             rest.begin() + static_cast<std::ptrdiff_t>(step.taken));
            }
            return step;
        };
    }
};

// Ten different digits, so a byte lost, repeated or out of order shows in the comparison.
const std::vector<std::uint8_t> tenBytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(WriteAll, GoesOnAfterShortWrites) {
    // The calls should see 10, 7 and then 6 bytes left, and 3 + 1 + 6 completes the ten.
    FakeSystem system{{{3, 0}, {1, 0}, {6, 0}}};
    const native::WriteAllResult result = native::writeAll(tenBytes, system.writer());
    EXPECT_EQ(result.outcome, WriteOutcome::Written);
    EXPECT_EQ(result.written, 10U);
    EXPECT_EQ(system.taken, tenBytes);
    EXPECT_EQ(system.calls, 3U);
}

TEST(WriteAll, AWriteThatTakesNothingFailsAndIsNotMadeAgain) {
    // The third step would take the remaining 6 bytes, so a retry after the zero would end as
    // Written with three calls instead of stopping at 4 bytes and two.
    FakeSystem system{{{4, 0}, {0, 0}, {6, 0}}};
    const native::WriteAllResult result = native::writeAll(tenBytes, system.writer());
    EXPECT_EQ(result.outcome, WriteOutcome::NothingTaken);
    EXPECT_EQ(result.written, 4U);
    EXPECT_EQ(system.calls, 2U);
}

TEST(WriteAll, ARefusalGivesTheSystemsReason) {
    FakeSystem system{{{2, 0}, {0, ENOSPC}}};
    const native::WriteAllResult result = native::writeAll(tenBytes, system.writer());
    EXPECT_EQ(result.outcome, WriteOutcome::Refused);
    EXPECT_EQ(result.error, ENOSPC);
    // Bytes taken before the refusal still count.
    EXPECT_EQ(result.written, 2U);
    EXPECT_EQ(system.calls, 2U);
}

TEST(WriteAll, NothingToWriteMakesNoCall) {
    FakeSystem system;
    EXPECT_EQ(native::writeAll({}, system.writer()).outcome, WriteOutcome::Written);
    EXPECT_EQ(system.calls, 0U);
}

}  // namespace
