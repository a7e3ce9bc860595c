// SPDX-License-Identifier: BSD-2-Clause
#include "io/console.h"

#include <array>
#include <cstring>

#include "io/failure.h"
#include "io/platform.h"
#include "io/transfer.h"

namespace crlfix {

namespace {

// Writes console records whose line end is held back until the next output, and reads console
// lines through one fixed buffer. Each record leaves its line open in a ConsoleLineState, and the
// next record, a read, a stop message or the close supplies the CR LF. readLine draws its bytes
// through haveInput, which has fillInput make one system read when the buffer is empty. All of
// this works on the single static Console, so startConsole has to run first: it decides whether
// input and output share a line state.
struct ConsoleLineState {
    bool lineOpen = false;
};

constexpr std::size_t inputBufferSize = 132;
constexpr char consoleName[] = "CON";
constexpr std::uint8_t ctrlZ = 26;

struct InputBuffer {
    std::array<std::uint8_t, inputBufferSize> bytes{};
    std::size_t next = 0;
    std::size_t end = 0;

    bool empty() const { return next >= end; }
    void clear() { next = end = 0; }
};

struct Console {
    bool shared = false;
    bool inputIsDevice = false;
    TargetKind outputKind = TargetKind::File;
    ConsoleLineState output;
    ConsoleLineState input;  // unused while `shared`
    bool lastIoWasWrite = false;
    InputBuffer buffer;
};

Console console;

ConsoleLineState& outputState() {
    return console.output;
}

// With a shared state, a record that left the output line open makes the next readLine send CR LF
// first.
ConsoleLineState& inputState() {
    return console.shared ? console.output : console.input;
}

void writeOut(std::string_view bytes) {
    const std::int16_t failed =
        writeAll(1, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, console.outputKind);
    if (failed != 0) failRun(IoOperation::Write, consoleName, failed);
}

// One fill of the input buffer with its checks. False at the end of the input.
bool fillInput() {
    InputBuffer& in = console.buffer;
    in.clear();
    const SysResult got = sysRead(0, in.bytes.data(), in.bytes.size());
    if (got.error != 0) failRun(IoOperation::Read, consoleName, failure::ReadRefused);
    auto count = static_cast<std::size_t>(got.count);
    while (count > 0 && (in.bytes[count - 1] == ctrlZ || in.bytes[count - 1] == 0)) --count;
    if (count == 0) return false;
    if (in.bytes[count - 1] != '\n') {
        if (count < inputBufferSize) {
            // Input that stops without a line end gets one: `abc` becomes four bytes ending in LF.
            // The size test above keeps this store inside the buffer.
            in.bytes[count++] = '\n';
        } else if (console.inputIsDevice) {
            failRun(IoOperation::Read, consoleName, failure::TerminalOverflow);
        }
    }
    // A typed line whose last character before CR LF is Ctrl-Z.
    if (count >= 3 && in.bytes[count - 3] == ctrlZ) return false;
    // Set only for an accepted fill; after a false return the buffer is still empty from the clear
    // above.
    in.end = count;
    return true;
}

// Makes a byte available; false at the end of the input. The end is a failure only before the
// line has brought anything: a name that fills a whole buffer without a line end is still a name.
bool haveInput(bool lineStarted) {
    if (!console.buffer.empty()) return true;
    if (fillInput()) return true;
    if (!lineStarted) failRun(IoOperation::Read, consoleName, failure::EndOfFile);
    return false;
}

// For a device the whole buffer goes. Otherwise bytes are skipped through the LF, over as many
// fills as that takes, and what follows it stays for the next readLine.
void discardRestOfLine() {
    InputBuffer& in = console.buffer;
    if (console.inputIsDevice) {
        in.clear();
        return;
    }
    while (haveInput(true)) {
        if (in.bytes[in.next++] == '\n') return;
    }
}

}  // namespace

void startConsole() {
    console.inputIsDevice = isCharacterDevice(0);
    const bool outputIsDevice = isCharacterDevice(1);
    console.shared = console.inputIsDevice && outputIsDevice;
    console.outputKind = outputIsDevice ? TargetKind::CharacterDevice : TargetKind::File;
}

void setLastIoWasWrite(bool value) {
    console.lastIoWasWrite = value;
}

void writeRecord(std::string_view record) {
    const std::string_view visible = record.empty() ? record : record.substr(1);
    // Two bytes of room plus the text: ` abc` gives 5. Up to 254 visible bytes fit the stack
    // array, more go to the string.
    const std::size_t size = visible.size() + 2;
    std::array<char, 256> local;
    std::string large;
    char* room = local.data();
    if (size > local.size()) {
        large.resize(size);
        room = large.data();
    }
    const std::span<char> buffer(room, size);
    std::memcpy(buffer.data() + 2, visible.data(), visible.size());
    writeRecordInRoom(buffer);
}

void writeRecordInRoom(std::span<char> buffer) {
    std::span<char> out = buffer.subspan(2);
    if (outputState().lineOpen) {
        buffer[0] = '\r';
        buffer[1] = '\n';
        out = buffer;
    }
    // An empty record with no line open writes nothing but still opens a line, so the CR LF of the
    // next record shows it as a blank line.
    if (!out.empty()) writeOut({out.data(), out.size()});
    outputState().lineOpen = true;
    // Set after the write, so a write that fails leaves the exit actions the earlier value;
    // writeReportAfterRead depends on this order.
    console.lastIoWasWrite = true;
}

void writeReportAfterRead(std::span<char> buffer) {
    console.lastIoWasWrite = false;
    writeRecordInRoom(buffer);
}

void writeListRecord(std::initializer_list<std::string_view> items) {
    std::string record = " ";
    for (const std::string_view item : items) record += item;
    writeRecord(record);
}

std::string formatInteger(std::int64_t value, int width) {
    std::string digits = std::to_string(value);
    const auto columns = static_cast<std::size_t>(width);
    // A minus sign takes a column too: -12 fits a width of 3, while a width of 2 gives `**`.
    if (digits.size() > columns) return std::string(columns, '*');
    return std::string(columns - digits.size(), ' ') + digits;
}

void readLine(std::span<char> field) {
    if (inputState().lineOpen) {
        writeOut("\r\n");
        console.buffer.clear();
    }
    InputBuffer& in = console.buffer;
    std::size_t filled = 0;
    bool lineStarted = !in.empty();
    while (filled < field.size()) {
        if (!haveInput(lineStarted)) break;
        lineStarted = true;
        const std::uint8_t byte = in.bytes[in.next];
        // The line end stays unread, because discardRestOfLine looks for the LF itself and would
        // otherwise swallow the following line of a file.
        if (byte == '\r' || byte == '\n') break;
        field[filled++] = static_cast<char>(byte);
        ++in.next;
    }
    for (std::size_t i = filled; i < field.size(); ++i) field[i] = ' ';
    discardRestOfLine();
    inputState().lineOpen = false;
    console.lastIoWasWrite = false;
}

void endOpenLine() {
    if (outputState().lineOpen) writeOut("\r\n");
}

void writeConsoleBytes(std::string_view bytes) {
    writeOut(bytes);
}

void stopRun(std::string_view message) {
    std::string out = outputState().lineOpen ? "\r\n" : "";
    out += message;
    out += "\r\n";
    writeOut(out);
    endRun(0);
}

void closeConsole() {
    const bool toOutput = console.lastIoWasWrite;
    ConsoleLineState& picked = toOutput ? outputState() : inputState();
    if (!picked.lineOpen) return;
    // Cleared before the write: if that fails, the exit actions run again and this one then
    // returns at the test above.
    picked.lineOpen = false;
    if (toOutput) {
        writeOut("\r\n");
        return;
    }
    // Standard input is often open for reading only here (`< /dev/null` on a terminal); the
    // closing line end is cosmetic there and a refusal must not turn a good run into a failure.
    static constexpr std::uint8_t lineEnd[] = {'\r', '\n'};
    (void)writeAll(0, lineEnd, TargetKind::CharacterDevice);
}

}  // namespace crlfix
