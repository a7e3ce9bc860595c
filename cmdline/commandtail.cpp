// SPDX-License-Identifier: BSD-2-Clause
#include "cmdline/commandtail.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cmdline/usage.h"
#include "engine/ascii.h"
#include "io/platform.h"

namespace crlfix {

using engine::cr;
using engine::isPrintable;

namespace {

constexpr std::size_t longestTail = 127;
constexpr std::uint8_t blank = ' ';

// One left-to-right scan. Positions count from 1 at the first character, as in the tail area.
struct TailScan {
    // Held by reference: the tail and the settings must outlive the scan, and options change the
    // caller's settings directly.
    const CommandTail& tail;
    RunSettings& settings;
    std::int32_t capacity;
    std::size_t count;
    // Index 0 holds the length byte, so the main loop steps forward before it reads.
    std::size_t position = 0;

    bool past(std::size_t at) const { return at > count; }
    std::uint8_t at(std::size_t where) const { return tail.bytes[where]; }
    // The end test comes first, so `at` is not asked for a character beyond `count`.
    bool endsWord(std::size_t where) const { return past(where) || at(where) == blank || at(where) == cr; }
};

// Both lists hold at most `capacity` entries; a value for a full list is consumed and dropped.
void appendAccepted(TailScan& scan, std::uint8_t value) {
    RunSettings& s = scan.settings;
    if (s.acceptCount < scan.capacity) s.acceptList[static_cast<std::size_t>(s.acceptCount++)] = value;
}

void appendFlagged(TailScan& scan, std::uint8_t value) {
    RunSettings& s = scan.settings;
    if (s.flagCount < scan.capacity) {
        s.flagList[static_cast<std::size_t>(s.flagCount++)] = value;
        // Set only when a value was really stored, so a capacity of 0 leaves the flag list unused.
        s.flagListUsed = true;
    }
}

// Whether the scan of the tail goes on after an option or a name, or is done.
enum class Next { GoOn, Done };

// After a word-like option: a blank lets the scan go on after it, anything else ends it.
Next continueAt(TailScan& scan, std::size_t stopper) {
    if (scan.past(stopper) || scan.at(stopper) == cr) return Next::Done;
    // The main loop steps on before reading, so the blank itself is not looked at again.
    scan.position = stopper;
    return Next::GoOn;
}

// Takes every character up to the end of the word, slashes included: "/aX/f" lists 'X', '/' and
// 'f' and does not turn repair on.
Next scanCharacterList(TailScan& scan) {
    std::size_t at = scan.position + 1;
    for (; !scan.endsWord(at); ++at) {
        const std::uint8_t c = scan.at(at);
        // Printable bytes pass by default and the others are faults, so listing a byte reverses
        // its default.
        if (isPrintable(c))
            appendFlagged(scan, c);
        else
            appendAccepted(scan, c);
    }
    return continueAt(scan, at);
}

int hexDigit(std::uint8_t c) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= '0' && c <= '9') return c - '0';
    // Anything else counts as zero, so "G1h" gives 1.
    return 0;
}

// The number a value group stands for; no digit test, as the option has always worked.
std::optional<std::int32_t> groupValue(const std::uint8_t* group, std::size_t size) {
    if (size == 0) return std::nullopt;
    const std::uint8_t last = group[size - 1];
    std::int32_t value = 0;
    // A closing h makes the group hexadecimal: "1Ah" is 1 * 16 + 10 = 26, while "065" is decimal
    // 65. An h alone has no value.
    if (last == 'h' || last == 'H') {
        if (size == 1) return std::nullopt;
        for (std::size_t i = 0; i + 1 < size; ++i) value = value * 16 + hexDigit(group[i]);
        return value;
    }
    // A character that is no digit adds its code less 48: "1A" gives 10 + 17 = 27.
    for (std::size_t i = 0; i < size; ++i) value = value * 10 + (group[i] - 48);
    return value;
}

void useValue(TailScan& scan, std::int32_t value) {
    // Three decimal characters can exceed a byte, as in "999", and a character below '0' can make
    // the sum negative; such values are dropped.
    if (value < 0 || value > 255) return;
    // Listing 13 also ends CR LF pairing, so that CR is judged by the accept list like any other
    // byte. Pairing goes off even when that list is full.
    if (value == 13) scan.settings.crPairing = false;
    const auto byte = static_cast<std::uint8_t>(value);
    if (isPrintable(byte))
        appendFlagged(scan, byte);
    else
        appendAccepted(scan, byte);
}

// Values follow each other without separators, three characters each: "/s0650Dh" is read as "065"
// and "0Dh", which flags 65 and accepts 13. Only the last group may be shorter.
Next scanValueList(TailScan& scan) {
    std::size_t start = scan.position + 1;
    for (;;) {
        std::size_t size = 0;
        std::array<std::uint8_t, 3> group{};
        while (size < group.size() && !scan.endsWord(start + size)) {
            group[size] = scan.at(start + size);
            ++size;
        }
        if (const auto value = groupValue(group.data(), size)) useValue(scan, *value);
        const std::size_t stopper = start + size;
        if (scan.past(stopper)) return Next::Done;
        // A short group means the word has ended. After a full one the next round starts right
        // behind it, and finds an empty group if the word ended there.
        if (size < group.size()) return continueAt(scan, stopper);
        start = stopper;
    }
}

// A bare option or a '+' turns repair on and a '-' turns it off; any other character leaves the
// setting alone and is passed over.
Next scanFixFlag(TailScan& scan) {
    const std::size_t next = scan.position + 1;
    if (scan.past(next)) {
        scan.settings.fixEnabled = true;
        return Next::Done;
    }
    switch (scan.at(next)) {
        case '+': scan.settings.fixEnabled = true; break;
        case '-': scan.settings.fixEnabled = false; break;
        case blank:
        case cr:
            // The main loop meets the blank or carriage return itself.
            scan.settings.fixEnabled = true;
            return Next::GoOn;
        default: break;
    }
    scan.position = next;
    return Next::GoOn;
}

Next scanOption(TailScan& scan) {
    ++scan.position;
    if (scan.past(scan.position)) return Next::Done;
    const std::uint8_t letter = scan.at(scan.position);
    if (letter == 'h' || letter == 'H' || letter == '?') printUsageScreen();  // ends the program
    switch (letter) {
        case 'a':
        case 'A': return scanCharacterList(scan);
        case 's':
        case 'S': return scanValueList(scan);
        case 'f':
        case 'F': return scanFixFlag(scan);
        default: return Next::GoOn;  // an unknown letter is skipped alone
    }
}

Next scanName(TailScan& scan) {
    RunSettings& s = scan.settings;
    // The position does not move, so a '/' or '-' inside a later word still starts an option.
    if (s.haveFileName) return Next::GoOn;  // later words pass by a character at a time
    s.haveFileName = true;
    std::size_t copied = 0;
    std::size_t at = scan.position;
    while (copied < s.fileName.size() && !scan.endsWord(at)) {
        s.fileName[copied++] = static_cast<char>(scan.at(at++));
    }
    if (copied == s.fileName.size()) {
        // The character after the fiftieth is passed over unexamined.
        scan.position = at;
        return Next::GoOn;
    }
    return continueAt(scan, at);
}

}  // namespace

// Each argument gets a blank in front: "A.FOR" and "/f" become " A.FOR /f", with 9 in the length
// byte and the closing CR at index 10.
CommandTail makeCommandTail(std::span<const std::string_view> arguments) {
    std::string text;
    for (const std::string_view argument : arguments) {
        text += ' ';
        text += argument;
    }
    if (text.size() > longestTail) text.resize(longestTail);
    CommandTail tail;
    tail.bytes[0] = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) tail.bytes[i + 1] = static_cast<std::uint8_t>(text[i]);
    // The CR is not counted in the length. A tail of the full 127 characters gets none, and its
    // scan ends by the count alone.
    if (text.size() < longestTail) tail.bytes[text.size() + 1] = cr;
    return tail;
}

CommandTail readCommandTail() {
    std::vector<std::string_view> arguments;
    for (const char* argument : platformArguments()) arguments.emplace_back(argument);
    return makeCommandTail(arguments);
}

// The result is a view into `tail` and is valid only as long as that object is.
std::string_view commandTailText(const CommandTail& tail) {
    return {reinterpret_cast<const char*>(tail.bytes.data() + 1), tail.bytes[0]};
}

// Resets every setting it may change except the characters of fileName, which count only once
// haveFileName is set.
void parseCommandTail(RunSettings& settings, std::int32_t listCapacity, const CommandTail& tail) {
    settings.acceptCount = 0;
    settings.flagCount = 0;
    settings.flagListUsed = false;
    settings.haveFileName = false;
    settings.fixEnabled = false;
    settings.crPairing = true;
    // The lists have room for listCapacityLimit entries whatever the caller asks.
    const std::int32_t capacity = std::min(listCapacity, static_cast<std::int32_t>(listCapacityLimit));
    for (std::int32_t i = 0; i < capacity; ++i) {
        settings.acceptList[static_cast<std::size_t>(i)] = blank;
        settings.flagList[static_cast<std::size_t>(i)] = blank;
    }
    // The length byte could say up to 255, so it is held to the longest tail before it bounds any
    // read.
    TailScan scan{tail, settings, capacity, std::min<std::size_t>(tail.bytes[0], longestTail)};
    if (scan.count == 0) return;
    for (;;) {
        // Each helper leaves the position on the last character it has dealt with, and this step
        // moves past it.
        ++scan.position;
        if (scan.past(scan.position)) return;
        const std::uint8_t c = scan.at(scan.position);
        Next next = Next::GoOn;
        if (c == cr) return;
        if (c == blank) continue;
        if (c == '/' || c == '-')
            next = scanOption(scan);
        else
            next = scanName(scan);
        if (next == Next::Done) return;
    }
}

}  // namespace crlfix
