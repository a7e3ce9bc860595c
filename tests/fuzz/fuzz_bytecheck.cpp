// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: random settings and input through both forms of the byte check, on real
// files. Both must give the same reports and the same FIXED.TXT, and that copy must hold
// nothing the check reports. The engine by itself, fed the input in spans of random lengths,
// must give what its one-byte form gives for the whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "checker/bytecheck.h"
#include "checker/driver.h"
#include "engine/ascii.h"
#include "io/console.h"
#include "io/fileunit.h"
#include "tests/fuzz/require.h"
#include "tests/harness/reference.h"

using namespace engine;
using namespace crlfix;

namespace {

std::string readAll(const char* name) {
    std::string bytes;
    const int fd = open(name, O_RDONLY);
    char chunk[4096];
    for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(got));
    if (fd >= 0) close(fd);
    return bytes;
}

void writeAllTo(const char* name, const std::uint8_t* data, std::size_t size) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    require(fd >= 0 && write(fd, data, size) == static_cast<ssize_t>(size));
    close(fd);
}

struct Outcome {
    std::string console;
    std::string fixed;
};

using Check = void (*)(const RunSettings&, std::int16_t, std::optional<std::int16_t>);

Outcome runOnce(Check check, const RunSettings& settings) {
    writeListRecord({});  // both forms start with the console line open
    require(ftruncate(1, 0) == 0 && lseek(1, 0, SEEK_SET) == 0);
    unlink("FIXED.TXT");
    require(openUnit(inputUnitNumber, "in.bin", OpenStatus::MustExist) == 0);
    std::optional<std::int16_t> fixed;
    if (settings.fixEnabled) {
        require(openUnit(fixedUnitNumber, "FIXED.TXT", OpenStatus::OpenOrCreate) == 0);
        fixed = fixedUnitNumber;
    }
    check(settings, inputUnitNumber, fixed);
    closeUnit(inputUnitNumber);
    if (fixed) closeUnit(*fixed);
    return {readAll("console.out"), settings.fixEnabled ? readAll("FIXED.TXT") : std::string()};
}

// Span lengths for the engine, often those about a block, where the engine cuts spans itself.
std::vector<std::size_t> spanLengths(std::minstd_rand& random, std::size_t size) {
    static constexpr std::size_t edges[] = {1, 63, 64, 65, 1023, 1024, 1025, 2049};
    std::vector<std::size_t> lengths;
    for (std::size_t total = 0; total < size; total += lengths.back())
        lengths.push_back(random() % 2 ? edges[random() % 8] : 1 + random() % 3000);
    return lengths;
}

bool reported(const RunSettings& s, std::uint8_t byte) {
    if (isPrintable(byte)) return s.flagListUsed && listHolds(s.flagList, s.flagCount, byte);
    if (s.crPairing && (byte == 13 || byte == 10)) return false;  // checked as pairs below
    return !listHolds(s.acceptList, s.acceptCount, byte);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/crlfix-fuzz-XXXXXX";
    require(mkdtemp(folder) != nullptr && chdir(folder) == 0);
    const int console = open("console.out", O_RDWR | O_CREAT | O_TRUNC, 0644);
    require(console >= 0 && dup2(console, 1) == 1);
    startConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    std::minstd_rand random(data[3] + 1U);
    RunSettings settings;
    settings.fixEnabled = (data[0] & 1) != 0;
    settings.crPairing = (data[0] & 2) != 0;
    const std::size_t accepts = data[1] % 11;
    const std::size_t flags = data[2] % 11;
    data += 4;
    size -= 4;
    for (std::size_t i = 0; i < accepts && size > 0; ++i, ++data, --size) {
        if (*data < 32 || *data > 126)
            settings.acceptList[static_cast<std::size_t>(settings.acceptCount++)] = *data;
    }
    for (std::size_t i = 0; i < flags && size > 0; ++i, ++data, --size) {
        const auto value = static_cast<std::uint8_t>(32 + *data % 95);
        settings.flagList[static_cast<std::size_t>(settings.flagCount++)] = value;
    }
    settings.flagListUsed = settings.flagCount > 0;
    writeAllTo("in.bin", data, size);

    const CheckTable table = checkTableFor(settings);
    const CheckResults whole = checkInSpans(checkSpanOneByOne, table, {data, size}, {});
    const CheckResults cut = checkInSpans(checkSpan, table, {data, size}, spanLengths(random, size));
    require(cut.faults == whole.faults);
    require(cut.repaired == whole.repaired);

    const Outcome fast = runOnce(checkBytes, settings);
    const Outcome reference = runOnce(checkBytesReference, settings);
    require(fast.console == reference.console);
    require(fast.fixed == reference.fixed);

    const std::string& fixed = fast.fixed;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(fixed[i]);
        require(!reported(settings, byte));
        if (settings.crPairing && byte == 13) require(i + 1 < fixed.size() && fixed[i + 1] == 10);
        // An LF that is not accepted gets into the copy only as the second half of a pair.
        if (settings.crPairing && byte == 10 && !listHolds(settings.acceptList, settings.acceptCount, byte)) {
            require(i > 0 && fixed[i - 1] == 13);
        }
    }
    // Report positions follow the input: never backwards, never past its end, and a byte
    // report names the byte that stands there.
    long long last = 0;
    for (std::size_t at = 0; (at = fast.console.find("osition", at)) != std::string::npos; ++at) {
        const std::size_t number = fast.console.find_first_not_of(" =", at + 7);
        const long long position = std::atoll(fast.console.c_str() + number);
        require(position >= last && position >= 1 && position <= static_cast<long long>(size));
        const std::size_t open = fast.console.rfind("Char(", at);
        if (open != std::string::npos && open + 14 == at) {  // at is inside ") at position"
            require(std::atoi(fast.console.c_str() + open + 5) == data[position - 1]);
        }
        last = position;
    }
    return 0;
}
