// SPDX-License-Identifier: BSD-2-Clause
// The in-place rewrite, written once for both systems over the primitives of replacesystem.h:
// would it change, the hard-link policy, then the new file beside the old one, renamed over it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "crlscan/repair/replace.h"
#include "crlscan/repair/replacesystem.h"

namespace crlscan {

using engine::CheckTable;

void (*afterTemporaryCreated)() = nullptr;
void (*afterBlockWritten)() = nullptr;
void (*afterMovedIntoPlace)() = nullptr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Large enough that the system calls cost little beside the repair, small enough to stay in
// the processor's caches with the repaired copy beside it.
constexpr std::size_t blockSize = std::size_t{256} * 1024;

// A block read and its repair; both passes reuse them, so memory stays flat whatever the size.
// What the second pass reads is counted for the binary rule.
struct Buffers {
    Bytes block = Bytes(blockSize);
    Bytes repaired;
    ContentCounts content;
};

// Whether a run of zeros passes the repair unchanged, so that a hole may stay a hole: under
// every policy but crlfix's, which leaves a faulty NUL out.
bool keepsZeros(FixPolicy policy) {
    return policy != FixPolicy::Crlfix;
}

// A hole at the reading position, skipped; its first zero goes through the repair all the same,
// which settles a CR before it. The repaired bytes of that zero are in `buffers.repaired`.
std::uint64_t passHole(OriginalFile& original, LineEndRepair& repair, Buffers& buffers) {
    buffers.repaired.clear();
    if (!keepsZeros(repair.policy)) return 0;
    const std::uint64_t hole = skipHole(original);
    static constexpr std::uint8_t zero[] = {0};
    if (hole > 0) repairSpan(repair, zero, buffers.repaired);
    return hole;
}

// Whether the repair would change any byte, read up to the first change only.
bool findChange(OriginalFile& original, const LineEndRepair& fresh, Buffers& buffers, bool& changed,
                std::string& error) {
    LineEndRepair repair = fresh;
    for (;;) {
        if (passHole(original, repair, buffers) > 0 && repair.changed) {
            changed = true;
            return true;
        }
        const std::optional<std::size_t> got = readOriginal(original, buffers.block, error);
        if (!got) return false;
        buffers.repaired.clear();
        if (*got == 0) break;
        repairSpan(repair, std::span(buffers.block.data(), *got), buffers.repaired);
        if (repair.changed) {
            changed = true;
            return true;
        }
    }
    finishRepair(repair, buffers.repaired);
    changed = repair.changed;
    return true;
}

// The repaired bytes of the whole old file, read again from its start, into the new file.
bool writeRepaired(OriginalFile& original, TemporaryFile& temp, const LineEndRepair& fresh, Buffers& buffers,
                   std::string& error) {
    if (!rewindOriginal(original, error)) return false;
    LineEndRepair repair = fresh;
    for (;;) {
        // A hole's zeros but the first stay a hole: one zero written, the rest left unstored.
        const std::uint64_t hole = passHole(original, repair, buffers);
        countZeros(buffers.content, hole);
        if (hole > 0 &&
            !(writeTemporary(temp, buffers.repaired, error) && writeHole(temp, hole - 1, error))) {
            return false;
        }
        const std::optional<std::size_t> got = readOriginal(original, buffers.block, error);
        if (!got) return false;
        countContent(buffers.content, std::span(buffers.block.data(), *got));
        buffers.repaired.clear();
        if (*got == 0) {
            finishRepair(repair, buffers.repaired);
        } else {
            repairSpan(repair, std::span(buffers.block.data(), *got), buffers.repaired);
        }
        if (!writeTemporary(temp, buffers.repaired, error)) return false;
        if (*got == 0) return true;
        if (afterBlockWritten != nullptr) afterBlockWritten();
    }
}

// Whether the whole old file, as the second pass read it, may be rewritten.
bool textEnough(const Buffers& buffers, BinaryContent binary, ReplaceResult& result) {
    if (binary == BinaryContent::Rewrite) return true;
    result.binary = contentOf(buffers.content);
    return result.binary == Content::Text;
}

// From the new file's creation to the rename; the new file goes whatever way this returns,
// unless it took the old file's place.
bool replaceByCopy(OriginalFile& original, const LineEndRepair& fresh, BinaryContent binary, Buffers& buffers,
                   ReplaceResult& result) {
    std::string& error = result.error;
    const Temporary temp = createTemporary(original, error);
    if (!temp) return false;
    if (afterTemporaryCreated != nullptr) afterTemporaryCreated();
    if (guardTemporary(original, *temp, error) && writeRepaired(original, *temp, fresh, buffers, error) &&
        textEnough(buffers, binary, result) && finishTemporary(original, *temp, error) &&
        closeTemporary(*temp, error) && releaseUnchanged(original, error) &&
        moveIntoPlace(*temp, original, error)) {
        return true;
    }
    discardTemporary(*temp, error);
    return false;
}

// Once the new file is in place: a change another program made to the old file meanwhile is
// lost, and says so before a rename not yet on disk does.
std::string afterTheMove(const OriginalFile& original) {
    if (afterMovedIntoPlace != nullptr) afterMovedIntoPlace();
    std::string lost;
    std::string unflushed;
    keptEveryChange(original, lost);
    flushMove(original, unflushed);
    return lost.empty() ? unflushed : lost;
}

// Why a file with other names is not rewritten under HardLinks::Refuse.
std::string hardLinksRefused(std::uint64_t links) {
    return "has " + std::to_string(links) +
           " hard links; not rewritten (--fix-hard-links to rewrite this name only)";
}

}  // namespace

ReplaceResult replaceWithRepair(const RepairTarget& target, FixPolicy policy, const CheckTable& table,
                                ReplaceChoices choices) {
    std::string error;
    LineEndRepair fresh = startRepair(policy, table);
    fresh.finalLineEnd = choices.finalLineEnd;
    const Original original = openOriginal(target, error);
    if (!original) return {false, error};
    Buffers buffers;
    buffers.repaired.reserve(2 * blockSize + 1);  // the most one block can become
    bool changed = false;
    if (!findChange(*original, fresh, buffers, changed, error) || !changed) return {false, error};
    // Only a file that needs its repair is refused: a clean one is no trouble, linked or not.
    const std::uint64_t names = linkCount(*original);
    if (names > 1 && choices.links == HardLinks::Refuse) return {false, hardLinksRefused(names)};
    if (!mayReplace(*original, error) || !watchForWriters(*original, error)) return {false, error};
    ReplaceResult refused;
    // Binary as a whole: the temporary file is gone and the old one stays, as it should.
    if (!replaceByCopy(*original, fresh, choices.binary, buffers, refused)) return refused;
    // Rewritten whatever follows; what went wrong after the rename is still worth saying.
    return {true, afterTheMove(*original)};
}

}  // namespace crlscan
