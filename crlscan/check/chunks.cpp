// SPDX-License-Identifier: BSD-2-Clause
// The order of the output is the chunks' order: the calling thread alone hands faults to the
// receiver, chunk after chunk, and checks chunks itself between; the others check chunks ahead
// of it, at most two per thread, into buffers of bounded size. A chunk that outgrows its buffer
// stops where it is, and the calling thread finishes it once its turn comes, handing its faults
// on as it goes.
#include "crlscan/check/chunks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "crlscan/check/content.h"
#include "crlscan/check/lines.h"
#include "crlscan/system/regions.h"
#include "engine/ascii.h"

namespace crlscan {

using engine::CheckState;
using engine::Fault;
using engine::lf;

namespace {

constexpr std::int64_t mebibyte = 1024 * 1024;

// Measured at -j8 on a 15-core machine, page-cached CR LF text, one pass against chunks (whole
// runs): 1 MiB 4.9 against 5.5 ms, 2 MiB 4.5 against 4.8, 4 MiB 5.4 against 4.8, 8 MiB 6.0
// against 5.3, 16 MiB 8.9 against 5.8, 32 MiB 15.1 against 8.2. Chunks pay from 4 MiB.
constexpr std::int64_t chunkedFrom = 4 * mebibyte;
constexpr std::int64_t smallestChunk = mebibyte;
constexpr std::int64_t largestChunk = 8 * mebibyte;
// A mapped window, unmapped once checked, so that at most one window a thread is resident.
constexpr std::int64_t windowSize = 8 * mebibyte;
// A read when the file is not mapped: as check.cpp's blocks.
constexpr std::int64_t readSize = 128 * 1024;
constexpr std::size_t pageSize = 4096;
// A chunk's faults wait in a buffer of at most this many (plus one piece's), checked for between
// pieces.
constexpr std::size_t faultBufferLimit = 16384;
constexpr std::int64_t pieceSize = 16 * 1024;
// With FaultLines, a chunk's lines wait in a buffer of a share of this, 1 to 4 MiB (so more in
// all past 16 threads, two chunks under way each). A chunk whose lines outgrow it is finished by
// the thread that prints, which then formats them alone. Measured
// at -j8 on cores 4-11 (16 buffers), json, medians: a 512 MiB file with a fault on a tenth of its
// lines (2 MiB of lines a chunk): 1 MiB buffers 252-281 ms, 2 MiB 110-126, 4 MiB 91-120, 16 MiB
// 112 (-j1 375); a 1 GiB file with a fault on 2 % of its lines has 330 KiB a chunk. Resident at
// -j8 with a fault on every line: 50 MiB, against 33 with the faults held as faults.
constexpr std::size_t heldTextBudget = std::size_t{32} << 20;
// Room kept for a line: more than most, a name being a few KiB at most, six times that escaped in
// json; a longer line costs the buffer a reallocation, no more.
constexpr std::size_t lineRoom = 64 * 1024;
// Chunks checked ahead and not yet handed out, at most, for each thread.
constexpr std::size_t slotsPerThread = 2;

// x86-64's and arm64's; std::hardware_destructive_interference_size varies with the compiler's
// tuning, and GCC warns of its use.
constexpr std::size_t cacheLine = 64;

std::atomic<unsigned> spareThreads{0};

// Takes up to `wanted` of the run's spare threads.
unsigned takeThreads(unsigned wanted) {
    unsigned spare = spareThreads.load();
    unsigned taken = 0;
    do {
        taken = std::min(spare, wanted);
    } while (taken > 0 && !spareThreads.compare_exchange_weak(spare, spare - taken));
    return taken;
}

// One thread's view of the file: a mapped window or a read buffer, one at a time.
struct Reader {
    InputFile* file = nullptr;
    ChunkReads reads = ChunkReads::Mapped;
    std::int64_t size = 0;  // the file's size when the check began
    MappedView view;
    std::vector<std::uint8_t> buffer;

    Reader(InputFile& input, ChunkReads how, std::int64_t fileSize)
        : file(&input), reads(how), size(fileSize) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { unmapView(view); }

    // The bytes from `offset`, up to a window's worth and the size the file had. Fewer than
    // asked (`cut`), or a view that lost its pages, is a file cut short: an error for the chunk
    // that needs the bytes after them, once it has checked those before.
    bool cut = false;
    std::span<const std::uint8_t> window(std::int64_t offset, std::string& error) {
        cut = false;
        const std::int64_t wanted =
            std::min(reads == ChunkReads::Mapped ? windowSize : readSize, size - offset);
        if (reads == ChunkReads::Mapped) {
            unmapView(view);
            view = mapView(*file, offset, static_cast<std::size_t>(wanted));
            if (view.error.empty()) return view.bytes;
            reads = ChunkReads::Read;  // a mapping refused is read instead
        }
        // Page-aligned: the system's copy into a buffer that is not runs at a fraction of its speed.
        buffer.resize(static_cast<std::size_t>(readSize + pageSize));
        const auto misalignment = reinterpret_cast<std::uintptr_t>(buffer.data()) % pageSize;
        const std::span<std::uint8_t> room(buffer.data() + (misalignment == 0 ? 0 : pageSize - misalignment),
                                           static_cast<std::size_t>(wanted));
        const ReadResult got = readAt(*file, offset, room);
        if (!got.error.empty()) {
            error = got.error;
        } else {
            cut = static_cast<std::int64_t>(got.count) < wanted;
        }
        return std::span<const std::uint8_t>(room).first(got.count);
    }

    bool lost() const { return reads == ChunkReads::Mapped && view.base != nullptr && viewLost(view); }
};

// How far a chunk's check has got; a chunk stopped for its full buffer goes on from here.
struct Progress {
    std::int64_t at = 0;          // the next byte to check, from 0
    std::int64_t end = -1;        // the chunk's end, once found
    std::int64_t nominalEnd = 0;  // where the next chunk would start
    CheckState state;
    LinePlace place;  // lines counted from 1 at the chunk's start
};

// Faults handed out, counted by kind.
struct Tally {
    std::int64_t faults = 0;
    std::int64_t lfFaults = 0;  // byte 10, for the line ends when the LF is a fault
    std::int64_t pairingFaults = 0;
};

void add(Tally& tally, const Tally& more) {
    tally.faults += more.faults;
    tally.lfFaults += more.lfFaults;
    tally.pairingFaults += more.pairingFaults;
}

void count(Tally& tally, const PlacedFault& placed) {
    ++tally.faults;
    if (placed.fault.kind == engine::FaultKind::Pairing) {
        ++tally.pairingFaults;
    } else if (placed.fault.value == lf) {
        ++tally.lfFaults;
    }
}

// Where a line of a chunk's text takes its line number: its line from the chunk's start.
struct LineSpot {
    std::size_t at = 0;
    std::int64_t line = 0;
};

struct Slot {
    // With FaultLines, the lines of its first faults, then, once they fill, the rest as faults.
    std::string text;
    std::vector<LineSpot> spots;
    Tally inText;
    std::vector<PlacedFault> faults;  // lines counted from the chunk's start
    Progress progress;
    bool stoppedShort = false;  // its buffer filled: the rest is checked in turn
    std::string error;
    bool done = false;
};

struct Run {
    InputFile* file = nullptr;
    const CheckRequest* request = nullptr;
    const CheckReceiver* receiver = nullptr;
    const ChunkPlan* plan = nullptr;
    const FaultLines* lines = nullptr;
    std::int64_t size = 0;
    std::size_t chunks = 0;
    std::vector<Slot> slots;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;  // the next chunk to take
    std::size_t head = 0;  // the next chunk to hand out
    // Read by every thread at each fault, so on a cache line of its own: the calling thread's
    // counts on the same line cost each count a trip between cores. Measured at -j8 on a 1 GiB file
    // with a fault on 2 % of its lines, json: 90 and 81 ms when a stack 16 bytes deeper put them
    // on one line, 56 when apart.
    alignas(cacheLine) std::atomic<bool> stop{false};
    // Kept by the calling thread alone.
    alignas(cacheLine) std::int64_t lineBase = 1;  // the line of the head chunk's start
    Tally handedOut;
    bool stopped = false;
    std::string error;

    Slot& slot(std::size_t chunk) { return slots[chunk % slots.size()]; }
    std::int64_t nominalStart(std::size_t chunk) const { return chunk < chunks ? plan->starts[chunk] : size; }
};

// Whether a chunk checked ahead stops for now: its faults wait until its turn.
bool bufferFull(const Run& run, const Slot& slot) {
    return slot.faults.size() >= faultBufferLimit ||
           (run.lines != nullptr && slot.text.size() >= run.plan->heldText);
}

// The check of one chunk's bytes, faults to its buffer or, in turn, to the receiver.
struct ChunkCheck {
    Run* run = nullptr;
    Slot* slot = nullptr;
    Reader* reader = nullptr;
    bool inTurn = false;  // faults go straight to the receiver
    std::span<const std::uint8_t> window;
    std::int64_t windowStart = 1;  // the window's first position
    bool failed = false;
};

void place(ChunkCheck& check, const Fault& fault) {
    if (check.failed || check.run->stop.load(std::memory_order_relaxed)) return;
    // Bytes read after the file was cut short are zeros, not the file's.
    if (check.reader->lost()) {
        check.failed = true;
        return;
    }
    Progress& progress = check.slot->progress;
    countTo(progress.place, check.window, check.windowStart, fault.position);
    PlacedFault placed{fault, progress.place.line, fault.position - progress.place.lineStart + 1};
    Run& run = *check.run;
    if (!check.inTurn) {
        Slot& slot = *check.slot;
        const FaultLines* lines = run.lines;
        if (lines != nullptr && slot.faults.empty() && slot.text.size() < run.plan->heldText) {
            // Room for the last line too, so that it does not double the buffer.
            if (slot.text.empty()) slot.text.reserve(run.plan->heldText + lineRoom);
            const std::size_t at = lines->append(lines->format, slot.text, placed);
            if (at != std::string::npos) slot.spots.push_back({at, placed.line});
            count(slot.inText, placed);
        } else {
            slot.faults.push_back(placed);
        }
        return;
    }
    placed.line += run.lineBase - 1;
    count(run.handedOut, placed);
    if (!run.receiver->fault(run.receiver->context, placed)) {
        run.stopped = true;
        run.stop = true;
    }
}

void onFault(void* context, const Fault& fault) {
    place(*static_cast<ChunkCheck*>(context), fault);
}

// The first line start at or after `from` and before `limit`, or -1: the byte before it is an LF.
std::int64_t lineStartBetween(Reader& reader, std::int64_t from, std::int64_t limit, std::string& error) {
    if (from == 0) return 0;
    for (std::int64_t at = from - 1; at < limit - 1;) {
        const auto bytes = reader.window(at, error);
        const auto length = std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), limit - 1 - at);
        if (const void* found = std::memchr(bytes.data(), lf, static_cast<std::size_t>(length))) {
            return at + (static_cast<const std::uint8_t*>(found) - bytes.data()) + 1;
        }
        if (!error.empty() || bytes.empty()) return -1;
        at += length;
    }
    return -1;
}

// Where a chunk begins: its progress from its start, or done at once when it is empty.
void startChunk(Run& run, std::size_t chunk, Slot& slot, Reader& reader) {
    slot.text.clear();
    slot.spots.clear();
    slot.inText = {};
    slot.faults.clear();
    slot.stoppedShort = false;
    slot.error.clear();
    Progress& progress = slot.progress;
    progress = {};
    progress.nominalEnd = run.nominalStart(chunk + 1);
    const std::int64_t start =
        lineStartBetween(reader, run.nominalStart(chunk), progress.nominalEnd, slot.error);
    if (start < 0) {
        progress.at = progress.end = 0;  // empty: the chunk before runs through it
        return;
    }
    progress.at = start;
    if (progress.nominalEnd >= run.size) progress.end = run.size;
    progress.state.consumed = start;
    progress.place = {1, start + 1, start + 1};
}

// Checks the chunk from its progress to its end, or until its buffer fills (out of turn), the
// run stops or the file fails.
void continueChunk(Run& run, Slot& slot, Reader& reader, bool inTurn) {
    Progress& progress = slot.progress;
    const CheckRequest& request = *run.request;
    ChunkCheck check{&run, &slot, &reader, inTurn, {}, 1, false};
    const engine::CheckSink sink{&check, nullptr, onFault};
    const engine::PlainTextFinder plain = engine::choosePlainText(*request.table);
    while (slot.error.empty() && (progress.end < 0 || progress.at < progress.end)) {
        if (run.stop.load(std::memory_order_relaxed)) return;
        auto bytes = reader.window(progress.at, slot.error);
        // The chunk ends after the first LF from where the next chunk would start.
        if (progress.end < 0) {
            const std::int64_t from = std::max(progress.at, progress.nominalEnd - 1);
            const std::int64_t windowEnd = progress.at + static_cast<std::int64_t>(bytes.size());
            if (progress.nominalEnd >= run.size) {
                progress.end = run.size;
            } else if (from < windowEnd) {
                const auto offset = static_cast<std::size_t>(from - progress.at);
                if (const void* found = std::memchr(bytes.data() + offset, lf, bytes.size() - offset)) {
                    progress.end = progress.at + (static_cast<const std::uint8_t*>(found) - bytes.data()) + 1;
                } else if (windowEnd == run.size) {
                    progress.end = run.size;
                }
            }
        }
        if (progress.end >= 0) {
            bytes = bytes.first(static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), progress.end - progress.at)));
        }
        check.window = bytes;
        check.windowStart = progress.at + 1;
        for (std::size_t from = 0; from < bytes.size();) {
            const auto piece = std::min(static_cast<std::size_t>(pieceSize), bytes.size() - from);
            // Counted while the piece is still in the cache.
            checkCounting(*request.table, plain, progress.state, progress.place, bytes, check.windowStart,
                          from, from + piece, sink);
            from += piece;
            if (check.failed || reader.lost()) {
                slot.error = changedSize;
                return;
            }
            if (!inTurn && bufferFull(run, slot) && from < bytes.size()) {
                progress.at += static_cast<std::int64_t>(from);
                slot.stoppedShort = true;
                return;
            }
            if (run.stop.load(std::memory_order_relaxed)) return;
        }
        progress.at += static_cast<std::int64_t>(bytes.size());
        if ((bytes.empty() || reader.cut) && slot.error.empty() &&
            (progress.end < 0 || progress.at < progress.end)) {
            slot.error = changedSize;
        }
        if (progress.at == run.size && slot.error.empty()) {
            if (const auto last = engine::finishCheck(progress.state)) place(check, *last);
        }
        if (!inTurn && bufferFull(run, slot) && progress.at < progress.end) {
            slot.stoppedShort = true;
            return;
        }
    }
}

// The head chunk's lines, each line number put in where its text left room for it.
bool handOutText(Run& run, const Slot& slot) {
    const FaultLines& lines = *run.lines;
    std::string& out = *lines.out;
    std::size_t from = 0;
    std::array<char, 20> digits;  // the widest 64-bit number
    for (const LineSpot& spot : slot.spots) {
        out.append(slot.text, from, spot.at - from);
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), spot.line + run.lineBase - 1).ptr;
        out.append(digits.data(), end);
        from = spot.at;
    }
    out.append(slot.text, from);
    add(run.handedOut, slot.inText);
    return lines.appended(lines.context, slot.inText.faults);
}

// Hands out the head chunk's faults: what it holds first, then, when it stopped short, the rest
// of it, checked here in turn.
void handOut(Run& run, Slot& slot, Reader& reader) {
    if (slot.inText.faults > 0 && !run.stop && !handOutText(run, slot)) {
        run.stopped = true;
        run.stop = true;
        return;
    }
    for (PlacedFault fault : slot.faults) {
        if (run.stop) return;
        fault.line += run.lineBase - 1;
        count(run.handedOut, fault);
        if (!run.receiver->fault(run.receiver->context, fault)) {
            run.stopped = true;
            run.stop = true;
            return;
        }
    }
    if (slot.stoppedShort && slot.error.empty()) continueChunk(run, slot, reader, true);
    if (!slot.error.empty() && run.error.empty()) {
        run.error = slot.error;
        run.stop = true;
    }
    run.lineBase += slot.progress.place.line - 1;
}

void checkChunk(Run& run, std::size_t chunk, Reader& reader) {
    Slot& slot = run.slot(chunk);
    startChunk(run, chunk, slot, reader);
    if (slot.error.empty()) continueChunk(run, slot, reader, false);
    unmapView(reader.view);
    if (run.plan->afterChunk) run.plan->afterChunk(chunk);
}

// The loop of every thread of the file; the calling thread's also hands out the chunks in order.
void work(Run& run, bool caller) {
    Reader reader(*run.file, run.plan->reads, run.size);
    std::unique_lock lock(run.mutex);
    for (;;) {
        if (caller) {
            while (!run.stop && run.head < run.chunks && run.slot(run.head).done) {
                lock.unlock();
                handOut(run, run.slot(run.head), reader);
                unmapView(reader.view);
                lock.lock();
                run.slot(run.head).done = false;
                ++run.head;
                run.changed.notify_all();
            }
            if (run.stop || run.head == run.chunks) {
                run.stop = true;
                run.changed.notify_all();
                return;
            }
        } else if (run.stop || run.next == run.chunks) {
            return;
        }
        if (run.next < run.chunks && run.next < run.head + run.slots.size()) {
            const std::size_t chunk = run.next++;
            lock.unlock();
            checkChunk(run, chunk, reader);
            lock.lock();
            run.slot(chunk).done = true;
            run.changed.notify_all();
            continue;
        }
        run.changed.wait(lock);
    }
}

// Whether a file is read in one pass on the size it was opened with alone. Its file system
// matters only for the large: whether a mapping or a split pays, and whether its size says
// anything of its content (/proc) — which for a small file shows as a size other than what was
// read, and is asked then.
bool openedSizeSuffices(const InputFile& file) {
    return file.size < chunkedFrom;
}

}  // namespace

void shareCheckThreads(unsigned jobs) {
    spareThreads = jobs > 0 ? jobs - 1 : 0;
}

CheckOutcome checkInChunks(InputFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                           const ChunkPlan& plan, const FaultLines* lines) {
    CheckOutcome outcome;
    const FileExtent extent = fileExtent(file);
    Run run;
    run.file = &file;
    run.request = &request;
    run.receiver = &receiver;
    run.plan = &plan;
    run.lines = lines;
    run.size = extent.size;
    run.chunks = plan.starts.size();
    run.slots.resize(slotsPerThread * std::max(plan.threads, 1U));

    std::vector<std::uint8_t> probe(
        static_cast<std::size_t>(std::min<std::int64_t>(extent.size, binaryProbeSize)));
    const ReadResult got = readAt(file, 0, probe);
    if (!got.error.empty()) {
        outcome.error = got.error;
        return outcome;
    }
    ContentCounts counts;
    countContent(counts, std::span(probe).first(got.count));
    if (!request.text) outcome.content = contentOf(counts);
    if (outcome.content != Content::Text && request.skipBinary) {
        outcome.skipped = true;
        return outcome;
    }

    std::vector<std::thread> helpers;
    for (unsigned n = 1; n < plan.threads; ++n) {
        try {
            helpers.emplace_back(work, std::ref(run), false);
        } catch (const std::system_error&) {
            break;  // fewer threads, the same check
        }
    }
    work(run, true);
    for (std::thread& helper : helpers) helper.join();

    outcome.faults = run.handedOut.faults;
    outcome.stopped = run.stopped;
    outcome.error = run.error;
    if (!run.stopped && run.error.empty()) {
        outcome.checked = run.size;
        // With the LF a fault, each LF's fault tells a lone one from a CR LF's.
        if (request.table->classOf[lf] != engine::ByteClass::Accepted) {
            const std::int64_t lfs = run.lineBase - 1;
            const Tally& tally = run.handedOut;
            outcome.lineEnds = {true, tally.lfFaults, lfs - tally.lfFaults, tally.pairingFaults};
        }
        // Grown while it was read: the bytes after its first size went unchecked.
        if (fileExtent(file).size != run.size) outcome.error = changedSize;
    }
    return outcome;
}

CheckOutcome checkFile(InputFile& file, const CheckRequest& request, const CheckReceiver& receiver,
                       std::vector<std::uint8_t>& buffer, const FaultLines* lines) {
    const bool onOpenedSize = openedSizeSuffices(file);
    const FileExtent extent = file.owned && !onOpenedSize ? fileExtent(file) : FileExtent{};
    // A network file system or FUSE is read in one pass, as its server or process serves it best.
    // The consistent style, a last line's line end, and the CR LFs of a check that accepts the LF
    // are seen in one pass only.
    const bool wholeLineEnds =
        request.lfStyle != nullptr || request.finalNewline == FinalNewline::Required ||
        (request.lineEndCounts && request.table->classOf[lf] == engine::ByteClass::Accepted);
    const bool splits = extent.sized && extent.local && extent.size >= chunkedFrom &&
                        receiver.block == nullptr && !wholeLineEnds;
    const unsigned taken =
        splits
            ? takeThreads(static_cast<unsigned>(std::min<std::int64_t>(63, extent.size / smallestChunk - 1)))
            : 0;
    if (taken > 0) {
        // Four chunks a thread or more, so that a slow one holds the others up little. Each thread
        // reads its own: measured here, mapped windows at -j1 took 1.4 times as long as reads
        // (twice the user time: a page walk for every 4 KiB page, where the kernel's copy runs on
        // its huge pages), and at -j8 the threads' mappings queue on the process's one memory map.
        const std::int64_t chunkSize =
            std::clamp<std::int64_t>(extent.size / (4 * (taken + 1)), smallestChunk, largestChunk);
        ChunkPlan plan;
        plan.reads = ChunkReads::Read;
        for (std::int64_t start = 0; start < extent.size; start += chunkSize) plan.starts.push_back(start);
        plan.threads = 1 + taken;
        plan.heldText = std::clamp<std::size_t>(heldTextBudget / (slotsPerThread * plan.threads),
                                                std::size_t{1} << 20, std::size_t{4} << 20);
        CheckOutcome outcome = checkInChunks(file, request, receiver, plan, lines);
        spareThreads += taken;
        return outcome;
    }
    // One thread reads, it does not map. Measured on a 15-core machine, 1 GiB of page-cached
    // CR LF text, best of 31 against wc -l's 92 ms: reads of 128 KiB 96 ms (64 KiB to 8 MiB no
    // better); mapped windows of 2 to 64 MiB 99 to 110, as the page faults of 4 KiB pages alone
    // cost more (56 ms) than the read's copy (50); MAP_POPULATE or MADV_POPULATE_READ 116,
    // MADV_HUGEPAGE no gain (the page cache holds few 2 MiB folios). Only a second thread that
    // reads or maps ahead gained (67 to 79), and one job is one thread.
    CheckOutcome outcome = checkInput(file, request, receiver, buffer);
    // Read in one pass, it must still end where it began: cut short or grown is an error.
    const std::int64_t began = onOpenedSize ? file.size : extent.sized ? extent.size : -1;
    if (began >= 0 && outcome.error.empty() && !outcome.stopped && !outcome.skipped &&
        outcome.checked != began && (!onOpenedSize || fileExtent(file).sized)) {
        outcome.error = changedSize;
    }
    return outcome;
}

}  // namespace crlscan
