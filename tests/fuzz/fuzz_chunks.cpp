// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: a file checked in chunks against one pass over it. The fuzzer picks the
// bytes, the rules, the cuts, the threads and whether the chunks are mapped or read; any choice
// must hand out the one-pass check's faults, lines and columns, in its order.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crlscan/check/chunks.h"
#include "crlscan/check/rules.h"
#include "tests/fuzz/require.h"

using namespace crlscan;

namespace {

bool keep(void* context, const PlacedFault& fault) {
    static_cast<std::vector<PlacedFault>*>(context)->push_back(fault);
    return true;
}

bool same(const std::vector<PlacedFault>& a, const std::vector<PlacedFault>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PlacedFault& x, const PlacedFault& y) {
        return x.fault == y.fault && x.line == y.line && x.column == y.column;
    });
}

}  // namespace

// Layout: a byte of choices (rules, threads, reads), a byte with the number of cuts, two bytes
// for each cut (taken modulo the input's size), then the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t choices = data[0];
    const std::size_t cutCount = std::min<std::size_t>(data[1] % 32, (size - 2) / 2);
    const std::uint8_t* cutBytes = data + 2;
    const std::uint8_t* input = cutBytes + 2 * cutCount;
    const auto inputSize = static_cast<std::size_t>(data + size - input);

    static const int descriptor = memfd_create("fuzz_chunks", 0);
    require(descriptor >= 0);
    require(ftruncate(descriptor, 0) == 0);
    require(pwrite(descriptor, input, inputSize, 0) == static_cast<ssize_t>(inputSize));
    InputFile file{descriptor, false, false};

    CheckRules rules;
    rules.eol = static_cast<EolPolicy>(choices % 3);
    rules.charset = static_cast<Charset>(choices / 3 % 3);
    const engine::CheckTable table = makeRulesTable(rules);
    const CheckRequest request{&table};

    std::vector<PlacedFault> whole;
    std::vector<std::uint8_t> buffer = makeCheckBuffer();
    require(lseek(descriptor, 0, SEEK_SET) == 0);
    const CheckOutcome expected = checkInput(file, request, {&whole, keep, nullptr}, buffer);

    ChunkPlan plan;
    plan.starts.push_back(0);
    for (std::size_t n = 0; n < cutCount && inputSize > 0; ++n) {
        plan.starts.push_back((cutBytes[2 * n] << 8U | cutBytes[2 * n + 1]) %
                              static_cast<std::int64_t>(inputSize));
    }
    std::sort(plan.starts.begin(), plan.starts.end());
    plan.starts.erase(std::unique(plan.starts.begin(), plan.starts.end()), plan.starts.end());
    plan.threads = 1 + (choices >> 4U) % 4;
    plan.reads = (choices & 0x80U) != 0 ? ChunkReads::Mapped : ChunkReads::Read;
    std::vector<PlacedFault> chunked;
    const CheckOutcome got = checkInChunks(file, request, {&chunked, keep, nullptr}, plan);

    require(got.error.empty() && expected.error.empty());
    require(got.faults == expected.faults);
    require(same(chunked, whole));
    return 0;
}
