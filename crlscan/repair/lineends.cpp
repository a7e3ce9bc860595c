// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/repair/lineends.h"

#include <cstring>

#if defined(CHECK_ENGINE_X86_VECTOR)
#include <emmintrin.h>
#endif

#include "engine/ascii.h"

namespace crlscan {

using engine::CheckSink;
using engine::checkSpan;
using engine::CheckTable;
using engine::cr;
using engine::Fault;
using engine::finishCheck;
using engine::lf;

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, const std::uint8_t* from, const std::uint8_t* to) {
    out.insert(out.end(), from, to);
}

const std::uint8_t* findCr(const std::uint8_t* at, const std::uint8_t* end) {
    const void* found = std::memchr(at, cr, static_cast<std::size_t>(end - at));
    return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

// The first CR or LF in [at, end), or end. Lines are short, so this runs once per line end and
// must be cheap to start as well as fast over long stretches.
const std::uint8_t* findCrOrLf(const std::uint8_t* at, const std::uint8_t* end) {
#if defined(CHECK_ENGINE_X86_VECTOR)
    const __m128i crs = _mm_set1_epi8(static_cast<char>(cr));
    const __m128i lfs = _mm_set1_epi8(static_cast<char>(lf));
    while (end - at >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, crs), _mm_cmpeq_epi8(block, lfs));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) return at + __builtin_ctz(mask);
        at += 16;
    }
#endif
    while (at != end && *at != cr && *at != lf) ++at;
    return at;
}

// Crlf: CR LF passes; a lone CR gets an LF after it, a lone LF a CR before it. Runs between
// the changes are copied whole.
void repairCrlf(LineEndRepair& repair, const std::uint8_t* at, const std::uint8_t* end, Bytes& out) {
    const std::uint8_t* run = at;
    for (;;) {
        const std::uint8_t* hit = findCrOrLf(at, end);
        if (hit == end) break;
        if (*hit == lf) {
            append(out, run, hit);
            out.push_back(cr);
            repair.changed = true;
            run = hit;  // the LF goes out with the next run
            at = hit + 1;
        } else if (hit + 1 == end) {
            repair.owesLf = true;  // the CR goes out now; the next span says whether its LF came
            at = end;
            break;
        } else if (hit[1] == lf) {
            at = hit + 2;
        } else {
            append(out, run, hit + 1);
            out.push_back(lf);
            repair.changed = true;
            run = at = hit + 1;
        }
    }
    append(out, run, end);
}

// Lf: every CR is dropped; a lone one leaves an LF in its place.
void repairLf(LineEndRepair& repair, const std::uint8_t* at, const std::uint8_t* end, Bytes& out) {
    const std::uint8_t* run = at;
    for (;;) {
        const std::uint8_t* hit = findCr(at, end);
        if (hit == end) break;
        append(out, run, hit);
        repair.changed = true;
        if (hit + 1 == end) {
            repair.owesLf = true;
            run = end;
            break;
        }
        if (hit[1] != lf) out.push_back(lf);
        run = at = hit + 1;
    }
    append(out, run, end);
}

// Any: a lone CR gets its LF; LF and CR LF pass.
void repairAny(LineEndRepair& repair, const std::uint8_t* at, const std::uint8_t* end, Bytes& out) {
    const std::uint8_t* run = at;
    for (;;) {
        const std::uint8_t* hit = findCr(at, end);
        if (hit == end) break;
        if (hit + 1 == end) {
            repair.owesLf = true;
            break;
        }
        if (hit[1] == lf) {
            at = hit + 2;
            continue;
        }
        append(out, run, hit + 1);
        out.push_back(lf);
        repair.changed = true;
        run = at = hit + 1;
    }
    append(out, run, end);
}

struct EngineOutput {
    LineEndRepair* repair;
    Bytes* out;
};

void takeRepaired(void* context, std::span<const std::uint8_t> bytes) {
    auto* output = static_cast<EngineOutput*>(context);
    output->out->insert(output->out->end(), bytes.begin(), bytes.end());
}

// Every fault the engine finds changes the repaired bytes: a faulty byte is left out, a lone
// CR gets an LF.
void noteFault(void* context, const Fault&) {
    static_cast<EngineOutput*>(context)->repair->changed = true;
}

}  // namespace

LineEndRepair startRepair(FixPolicy policy, const CheckTable& table) {
    LineEndRepair repair;
    repair.policy = policy;
    repair.table = table;
    return repair;
}

void repairSpan(LineEndRepair& repair, std::span<const std::uint8_t> in, Bytes& out) {
    if (in.empty()) return;
    repair.fed = true;
    repair.last = in.back();
    if (repair.policy == FixPolicy::Crlfix) {
        EngineOutput output{&repair, &out};
        checkSpan(repair.table, repair.check, in, CheckSink{&output, takeRepaired, noteFault});
        return;
    }
    const std::uint8_t* at = in.data();
    const std::uint8_t* const end = at + in.size();
    if (repair.owesLf) {
        repair.owesLf = false;
        if (*at == lf) {
            // Its CR LF is whole: Crlf and Any already sent the CR, Lf sends only this LF.
            out.push_back(lf);
            ++at;
        } else {
            out.push_back(lf);
            repair.changed = true;
        }
    }
    switch (repair.policy) {
        case FixPolicy::Crlf: repairCrlf(repair, at, end, out); break;
        case FixPolicy::Lf: repairLf(repair, at, end, out); break;
        case FixPolicy::Any: repairAny(repair, at, end, out); break;
        case FixPolicy::Crlfix:
        case FixPolicy::Consistent: break;
    }
}

namespace {

// A last line without its line end gets the policy's; a final CR is a line end, paired already.
void endLastLine(LineEndRepair& repair, Bytes& out) {
    const bool ended = !repair.fed || repair.last == lf || repair.last == cr;
    if (repair.finalLineEnd != FinalLineEnd::Added || ended) return;
    if (repair.policy == FixPolicy::Crlf || repair.policy == FixPolicy::Crlfix) out.push_back(cr);
    out.push_back(lf);
    repair.changed = true;
}

}  // namespace

void finishRepair(LineEndRepair& repair, Bytes& out) {
    if (repair.policy == FixPolicy::Crlfix) {
        // The engine sent a final CR's CR LF with the CR; only the fault is left to note.
        if (finishCheck(repair.check)) repair.changed = true;
        endLastLine(repair, out);
        return;
    }
    if (repair.owesLf) {
        repair.owesLf = false;
        out.push_back(lf);
        repair.changed = true;
    }
    endLastLine(repair, out);
}

}  // namespace crlscan
