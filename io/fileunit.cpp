// SPDX-License-Identifier: BSD-2-Clause
#include "io/fileunit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "io/console.h"
#include "io/failure.h"
#include "io/platform.h"
#include "io/transfer.h"

namespace crlfix {

namespace {

struct FileUnit {
    std::string unitName;  // the prepared name, as shown in failure reports
    int handle = -1;
    bool standardHandle = false;  // never opened or closed through the system
    bool characterDevice = false;
    bool readOnly = false;  // opened for reading only, or with the read-only attribute: never cut or written
    bool stream = false;    // a stream to another program: its close waits for the reader
    bool writing = false;   // written since the open, and cut where writing began
    std::array<std::uint8_t, unitBufferSize> buffer{};
    std::int16_t nextIndex = 0;
    std::int16_t lastIndex = -1;
    std::int64_t filePosition = 0;
    FileIdentity identity;
};

constexpr std::size_t unitSlots = 20;
constexpr std::size_t longestName = 79;
constexpr std::size_t longestReply = 80;

struct UnitSlot {
    bool used = false;
    std::int16_t unitNumber = 0;
    FileUnit unit;
};

struct FileLayer {
    std::array<UnitSlot, unitSlots> slots;
    std::vector<std::string> commandWords;
    std::size_t nextCommandWord = 0;
};

FileLayer files;

// Where a name leads once device names are settled.
struct Target {
    std::string unitName;
    std::string systemName;  // empty for a standard handle
    int standardHandle = -1;
    OpenStatus status = OpenStatus::MustExist;
};

struct DeviceName {
    std::string_view name;
    int standardHandle;  // -1: opened through the system
};

constexpr std::array deviceNames{
    DeviceName{"CON", 1},  DeviceName{"USER", 1}, DeviceName{"ERR", 2},
    DeviceName{"COM1", 3}, DeviceName{"LINE", 3}, DeviceName{"PRN", 4},
    DeviceName{"LPT1", 4}, DeviceName{"NUL", -1}, DeviceName{"AUX", -1},
};

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

std::string prepareName(std::string_view name) {
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = name.find_last_not_of(' ');
    return std::string(name.substr(first, std::min(last + 1 - first, longestName)));
}

UnitSlot* findSlot(std::int16_t unitNumber) {
    for (UnitSlot& slot : files.slots) {
        if (slot.used && slot.unitNumber == unitNumber) return &slot;
    }
    return nullptr;
}

FileUnit& unitOrFail(std::int16_t unitNumber, IoOperation operation, std::int16_t number) {
    UnitSlot* slot = findSlot(unitNumber);
    if (slot == nullptr) {
        failRun(operation, std::to_string(unitNumber), number);
        endRun(1);  // a report already in progress returns here: end as it would
    }
    return slot->unit;
}

// Drops the reply's own line end: an LF, and a CR before it.
std::string_view withoutLineEnd(std::string_view reply) {
    if (!reply.empty() && reply.back() == '\n') reply.remove_suffix(1);
    if (!reply.empty() && reply.back() == '\r') reply.remove_suffix(1);
    return reply;
}

std::string askForName(std::int16_t unitNumber, bool endLineFirst) {
    if (endLineFirst) endOpenLine();
    const std::string prompt =
        "File name missing or blank - please enter file name\r\nUNIT " + std::to_string(unitNumber) + "? ";
    for (;;) {
        writeConsoleBytes(prompt);
        std::array<char, longestReply> reply{};
        const SysResult got = sysRead(0, reply.data(), reply.size());
        if (got.error != 0) failRun(IoOperation::Read, "CON", failure::ReadRefused);
        if (got.count == 0) failRun(IoOperation::Read, "CON", failure::EndOfFile);
        std::string name = prepareName(withoutLineEnd({reply.data(), static_cast<std::size_t>(got.count)}));
        if (!name.empty()) return name;
    }
}

std::string nameForBlank(std::int16_t unitNumber) {
    if (files.nextCommandWord < files.commandWords.size()) {
        const std::string& word = files.commandWords[files.nextCommandWord++];
        std::string name = prepareName(std::string_view(word).substr(0, longestName));
        if (!name.empty()) return name;
        return askForName(unitNumber, false);
    }
    return askForName(unitNumber, true);
}

Target resolveName(const std::string& prepared, OpenStatus status) {
    const std::size_t dot = prepared.rfind('.');
    const std::string base = dot == std::string::npos ? prepared : prepared.substr(0, dot);
    if (base.size() == 3 || base.size() == 4) {
        for (const DeviceName& device : deviceNames) {
            if (!equalIgnoringCase(base, device.name)) continue;
            if (device.standardHandle >= 0) return {base, {}, device.standardHandle, status};
            const OpenStatus deviceStatus = device.name == "NUL" ? OpenStatus::MustExist : status;
            return {base, sysDeviceName(device.name, base), -1, deviceStatus};
        }
    }
    return {prepared, prepared, -1, status};
}

bool nameConnected(const std::string& unitName) {
    for (const UnitSlot& slot : files.slots) {
        if (slot.used && equalIgnoringCase(slot.unit.unitName, unitName)) return true;
    }
    return false;
}

// The same file under another form of its name: a link, a path through other folders.
bool fileConnected(const FileIdentity& identity) {
    for (const UnitSlot& slot : files.slots) {
        if (slot.used && sysSameFile(identity, slot.unit.identity)) return true;
    }
    return false;
}

struct Opened {
    int handle = -1;
    std::int16_t failed = 0;
    bool readOnly = false;  // opened for reading only, or an existing file with the read-only attribute
    bool stream = false;
    bool created = false;
};

Opened failedOpen(std::int16_t number) {
    Opened opened;
    opened.failed = number;
    return opened;
}

constexpr std::array<OpenAccess, 3> everyAccess{OpenAccess::ReadWrite, OpenAccess::ReadOnly,
                                                OpenAccess::WriteOnly};

Opened openThroughSystem(const std::string& name, OpenStatus status) {
    const bool mayWrite = status == OpenStatus::OpenOrCreate;
    // A file that must exist is only ever read: its read-write attempt is passed over, and what
    // its write-only one gives is only ever read.
    std::span<const OpenAccess> attempts = std::span(everyAccess).subspan(mayWrite ? 0 : 1);
    NameInfo found;
    if (mayWrite) {
        found = sysQuery(name);
        // Before any open that could write it: an alias of an open unit is never opened so.
        if (found.exists && fileConnected(found.identity)) return failedOpen(failure::AlreadyConnected);
        // The run is never a stream's own reader: the copy would go nowhere.
        if (found.stream) attempts = std::span(everyAccess).subspan(2);
    }
    const OpenMode mode = (mayWrite && !found.exists) ? OpenMode::CreateNew : OpenMode::Existing;
    int lastError = 0;
    for (const OpenAccess access : attempts) {
        // A file the run may write is held against every other run until its close, so that two
        // runs in one folder never mix their copies.
        const OpenResult opened =
            sysOpen(name, access, mode, mayWrite ? Holding::ExclusiveWriter : Holding::Shared);
        // Held by another run: no other access would be granted either.
        if (opened.heldElsewhere) return failedOpen(failure::AccessDenied);
        if (opened.error != 0) {
            lastError = opened.error;
            continue;
        }
        Opened result;
        result.handle = opened.fd;
        result.readOnly =
            access == OpenAccess::ReadOnly || (mode == OpenMode::Existing && sysReadOnlyAttribute(opened.fd));
        result.stream = found.stream;
        result.created = mode == OpenMode::CreateNew;
        return result;
    }
    return failedOpen(openFailureNumber(lastError));
}

UnitSlot* freeSlot() {
    for (UnitSlot& slot : files.slots) {
        if (!slot.used) return &slot;
    }
    return nullptr;
}

// Refills the buffer with one system read; false at the end of the file.
bool refill(FileUnit& unit) {
    const SysResult got = sysRead(unit.handle, unit.buffer.data(), unit.buffer.size());
    if (got.error != 0) failRun(IoOperation::Read, unit.unitName, failure::ReadRefused);
    unit.filePosition += got.count;
    unit.nextIndex = 0;
    unit.lastIndex = static_cast<std::int16_t>(got.count - 1);
    return got.count > 0;
}

// Hands the buffered bytes to the system. They count as handed over whatever the system
// takes, so a failing block is never written a second time.
void writeOutBuffer(FileUnit& unit, IoOperation operation) {
    const auto size = static_cast<std::size_t>(unit.nextIndex);
    unit.nextIndex = 0;
    const std::int16_t failed =
        writeAll(unit.handle, {unit.buffer.data(), size},
                 unit.characterDevice ? TargetKind::CharacterDevice : TargetKind::File);
    unit.filePosition += static_cast<std::int64_t>(size);
    if (failed != 0) failRun(operation, unit.unitName, failed);
}

void startWriting(FileUnit& unit) {
    unit.writing = true;
    // Root would pass the permission check, and a system may answer a cut on a descriptor open
    // for reading only in its own words: a read-only unit refuses its first write for all alike.
    if (unit.readOnly) failRun(IoOperation::Write, unit.unitName, failure::WriteDenied);
    // Writing begins after the bytes moved so far; this program never writes a unit it read.
    const SysResult cut = sysCutAt(unit.handle, unit.filePosition);
    if (cut.error != 0) failRun(IoOperation::Write, unit.unitName, writeFailureNumber(cut.error));
    unit.nextIndex = 0;
    unit.lastIndex = static_cast<std::int16_t>(unitBufferSize - 1);
}

void closeSlot(UnitSlot& slot) {
    // The slot is freed first: a failure report below closes the remaining units again.
    slot.used = false;
    FileUnit& unit = slot.unit;
    if (unit.writing && unit.nextIndex > 0) writeOutBuffer(unit, IoOperation::Close);
    // A reader that leaves before it has taken the whole copy has lost the rest of it.
    if (unit.stream) {
        const SysResult drained = sysDrain(unit.handle);
        if (drained.error != 0) failRun(IoOperation::Close, unit.unitName, writeFailureNumber(drained.error));
    }
    if (!unit.standardHandle) sysClose(unit.handle);
}

}  // namespace

void setCommandLine(std::string_view tail) {
    files.commandWords = splitCommandWords(tail);
    files.nextCommandWord = 0;
}

std::vector<std::string> splitCommandWords(std::string_view tail) {
    std::vector<std::string> words;
    std::size_t at = 0;
    const auto separator = [](char c) { return c == ' ' || c == '\t'; };
    while (at < tail.size()) {
        while (at < tail.size() && separator(tail[at])) ++at;
        if (at >= tail.size()) break;
        std::string word;
        bool quoted = false;
        while (at < tail.size()) {
            const char c = tail[at];
            if (c == '\\' && at + 1 < tail.size() && tail[at + 1] == '"') {
                word += '"';
                at += 2;
            } else if (c == '"') {
                quoted = !quoted;
                ++at;
            } else if (!quoted && separator(c)) {
                break;
            } else {
                word += c;
                ++at;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::int16_t openUnit(std::int16_t unitNumber, std::string_view name, OpenStatus status) {
    setLastIoWasWrite(false);
    if (findSlot(unitNumber) != nullptr) return failure::AlreadyConnected;
    std::string prepared = prepareName(name);
    if (prepared.empty()) prepared = nameForBlank(unitNumber);
    const Target target = resolveName(prepared, status);
    if (nameConnected(target.unitName)) return failure::AlreadyConnected;

    Opened opened;
    opened.handle = target.standardHandle;
    if (target.standardHandle < 0) opened = openThroughSystem(target.systemName, target.status);
    if (opened.failed != 0) return opened.failed;
    const FileIdentity identity = sysIdentity(opened.handle);
    UnitSlot* slot = freeSlot();
    std::int16_t refused = 0;
    // A file the run has just created cannot be another unit's. Any other is compared once more
    // on its descriptor: the name may have changed since it was looked up.
    if (!opened.created && fileConnected(identity))
        refused = failure::AlreadyConnected;
    else if (slot == nullptr)
        refused = failure::TooManyUnits;
    if (refused != 0) {
        if (target.standardHandle < 0) sysClose(opened.handle);
        return refused;
    }

    slot->used = true;
    slot->unitNumber = unitNumber;
    FileUnit& unit = slot->unit;
    unit = FileUnit{};
    unit.unitName = target.unitName;
    unit.handle = opened.handle;
    unit.readOnly = opened.readOnly;
    unit.stream = opened.stream;
    unit.standardHandle = target.standardHandle >= 0;
    unit.characterDevice = isCharacterDevice(opened.handle);
    unit.identity = identity;
    return 0;
}

std::int16_t readByte(std::int16_t unitNumber, std::uint8_t& byte) {
    setLastIoWasWrite(false);
    FileUnit& unit = unitOrFail(unitNumber, IoOperation::Read, failure::ReadRefused);
    if (unit.nextIndex > unit.lastIndex && !refill(unit)) return -1;
    byte = unit.buffer[static_cast<std::size_t>(unit.nextIndex++)];
    return 0;
}

std::span<const std::uint8_t> peekBytes(std::int16_t unitNumber) {
    setLastIoWasWrite(false);
    FileUnit& unit = unitOrFail(unitNumber, IoOperation::Read, failure::ReadRefused);
    if (unit.nextIndex > unit.lastIndex && !refill(unit)) return {};
    const auto first = static_cast<std::size_t>(unit.nextIndex);
    return {unit.buffer.data() + first, static_cast<std::size_t>(unit.lastIndex + 1) - first};
}

void consumeBytes(std::int16_t unitNumber, std::size_t count) {
    FileUnit& unit = unitOrFail(unitNumber, IoOperation::Read, failure::ReadRefused);
    unit.nextIndex = static_cast<std::int16_t>(unit.nextIndex + static_cast<std::int16_t>(count));
}

void writeBytes(std::int16_t unitNumber, std::span<const std::uint8_t> bytes) {
    setLastIoWasWrite(true);
    FileUnit& unit = unitOrFail(unitNumber, IoOperation::Write, failure::WriteDenied);
    if (!unit.writing) startWriting(unit);
    while (!bytes.empty()) {
        const auto at = static_cast<std::size_t>(unit.nextIndex);
        const std::size_t take = std::min(unitBufferSize - at, bytes.size());
        std::memcpy(unit.buffer.data() + at, bytes.data(), take);
        unit.nextIndex = static_cast<std::int16_t>(at + take);
        bytes = bytes.subspan(take);
        if (static_cast<std::size_t>(unit.nextIndex) == unitBufferSize) {
            writeOutBuffer(unit, IoOperation::Write);
        }
    }
}

void closeUnit(std::int16_t unitNumber) {
    setLastIoWasWrite(false);
    UnitSlot* slot = findSlot(unitNumber);
    if (slot != nullptr) closeSlot(*slot);
}

void closeAllUnits() {
    for (UnitSlot& slot : files.slots) {
        if (slot.used) closeSlot(slot);
    }
    closeConsole();
}

}  // namespace crlfix
