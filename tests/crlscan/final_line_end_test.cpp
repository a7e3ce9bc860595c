// SPDX-License-Identifier: BSD-2-Clause
// The final line end a file's rules may ask for: the check's fault at the end of a last line
// without one, its words in each format, the line end the repair adds, and the in-place rewrite.
#include <gtest/gtest.h>

#include <fstream>

#include "crlscan/check/check.h"
#include "crlscan/output/output.h"
#include "crlscan/repair/lineends.h"
#include "crlscan/repair/replace.h"
#include "tests/harness/harness.h"

using namespace crlscan;

namespace {

// Binary mode matters: in text mode Windows would write each LF as CR LF and change the very bytes
// under test. The stream is a temporary, so the file is complete and closed when the statement
// ends, and an older file of that name is replaced.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Binary again, so that a CR LF on disk is not folded into LF before it is compared. The empty
// braces are the end-of-stream iterator.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The context is the vector that checkFile puts into its CheckReceiver. The cast trusts that, so
// the two must change together.
bool keep(void* context, const PlacedFault& fault) {
    static_cast<std::vector<PlacedFault>*>(context)->push_back(fault);
    return true;
}

// Runs the check on a file on disk and returns its faults in the order they were reported, which
// the expected strings rely on.
std::vector<PlacedFault> checkFile(const std::string& path, EolPolicy eol, FinalNewline finalNewline) {
    CheckRules rules;
    rules.eol = eol;
    const engine::CheckTable table = makeRulesTable(rules);
    // Handed over for Consistent alone, where LF may be the file's own style: "a\nb" must get no
    // fault for its LF. The other policies pass null.
    const engine::CheckTable lfStyle = makeRulesTable(rules, LineEndStyle::Lf);
    OpenResult opened = openForReading(path);
    std::vector<PlacedFault> faults;
    std::vector<std::uint8_t> buffer = makeCheckBuffer();
    // The request points to the two tables, so they have to live until checkInput returns.
    const CheckRequest request{&table, eol == EolPolicy::Consistent ? &lfStyle : nullptr, false, false,
                               finalNewline};
    checkInput(opened.file, request, CheckReceiver{&faults, keep, nullptr, nullptr}, buffer);
    closeFile(opened.file);
    return faults;
}

// Renders in whichever format is asked, gnu being the default; the name is prepared for that same
// format. Colour is off so that the text compares plainly, and no faults give an empty string.
std::string gnuLines(const std::vector<PlacedFault>& faults, Format format = Format::Gnu) {
    std::string out;
    for (const PlacedFault& fault : faults)
        appendFault(out, format, prepareName("f", format), WithName::No, Colour::Off, fault);
    return out;
}

TEST(FinalLineEnd, ALastLineWithoutOneIsAFaultAtTheEnd) {
    struct Case {
        std::string content;
        EolPolicy eol;
        std::string out;  // gnu lines
    };
    const Case cases[] = {
        {"a\r\nbc", EolPolicy::Crlf, "f:2:3: error: no line end at end of file\n"},
        {"abc", EolPolicy::Lf, "f:1:4: error: no line end at end of file\n"},
        {"a\nb", EolPolicy::Consistent, "f:2:2: error: no line end at end of file\n"},
        // After the last line's own faults.
        {"a\n\t", EolPolicy::Crlf,
         "f:1:2: error: byte 10 (lf) not allowed\nf:2:1: error: byte 9 (tab) not allowed\n"
         "f:2:2: error: no line end at end of file\n"},
        // Ended: by either line end, and by a final CR, which is a line end with its own fault.
        {"a\r\n", EolPolicy::Crlf, ""},
        {"a\n", EolPolicy::Lf, ""},
        {"a\r", EolPolicy::Crlf, "f:1:3: error: CR not followed by LF\n"},
        {"a\r", EolPolicy::Lf, "f:1:2: error: byte 13 (cr) not allowed\n"},
        {"", EolPolicy::Crlf, ""},  // an empty file has no last line
    };
    const RunFolder folder;
    for (const Case& c : cases) {
        writeFile(folder / "f", c.content);
        EXPECT_EQ(gnuLines(checkFile(folder / "f", c.eol, FinalNewline::Required)), c.out)
            << testing::PrintToString(c.content);
    }
    // Not asked for, nothing.
    writeFile(folder / "f", "abc");
    // The table has the same bytes as a fault under Lf. With no line end in them, it is the
    // setting that silences it.
    EXPECT_EQ(gnuLines(checkFile(folder / "f", EolPolicy::Crlf, FinalNewline::Unchecked)), "");
}

TEST(FinalLineEnd, EachFormatTellsIt) {
    const RunFolder folder;
    writeFile(folder / "f", "ab");
    const std::vector<PlacedFault> faults = checkFile(folder / "f", EolPolicy::Crlf, FinalNewline::Required);
    // Two bytes put the fault at 3, and in a file of one line the column and the position agree.
    EXPECT_EQ(gnuLines(faults, Format::Json),
              "{\"path\":\"f\",\"line\":1,\"column\":3,\"position\":3,\"kind\":\"final-line-end\"}\n");
    EXPECT_EQ(gnuLines(faults, Format::Crlfix), "CR/LF not in sequence : Position =         3\n");
}

// The order counts: the final line end is chosen before the first span, and finishRepair comes
// last, since only then is it known that no byte follows.
std::string repaired(FixPolicy policy, const std::string& text, FinalLineEnd finalLineEnd) {
    std::vector<std::uint8_t> out;
    CheckRules rules;
    LineEndRepair repair = startRepair(policy, makeRulesTable(rules));
    repair.finalLineEnd = finalLineEnd;
    // In two spans, so that the last byte is the second span's.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // "a\nb" splits into "a" and "\nb". An empty text gives two empty spans and must stay empty.
    const std::size_t half = text.size() / 2;
    repairSpan(repair, std::span(bytes, half), out);
    repairSpan(repair, std::span(bytes + half, text.size() - half), out);
    finishRepair(repair, out);
    return {out.begin(), out.end()};
}

TEST(FinalLineEnd, TheRepairAddsThePolicysLineEnd) {
    struct Case {
        FixPolicy policy;
        std::string in;
        std::string out;
    };
    // A final CR is completed or replaced, not followed by a second line end: "ab\r" becomes
    // "ab\r\n" under Crlf and "ab\n" under Lf. Crlfix also drops the tab.
    const Case cases[] = {
        {FixPolicy::Crlf, "a\nb", "a\r\nb\r\n"}, {FixPolicy::Lf, "a\r\nb", "a\nb\n"},
        {FixPolicy::Any, "ab", "ab\n"},          {FixPolicy::Crlfix, "a\tb", "ab\r\n"},
        {FixPolicy::Crlf, "ab\r", "ab\r\n"},     {FixPolicy::Lf, "ab\r", "ab\n"},  // a final CR's own
        {FixPolicy::Crlf, "ab\r\n", "ab\r\n"},   {FixPolicy::Lf, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repaired(c.policy, c.in, FinalLineEnd::Added), c.out) << testing::PrintToString(c.in);
    }
    // The first row's input again: the LF inside is still converted, but nothing follows the b.
    EXPECT_EQ(repaired(FixPolicy::Crlf, "a\nb", FinalLineEnd::AsItIs), "a\r\nb");
}

TEST(FinalLineEnd, TheRewriteInPlaceAddsIt) {
    const RunFolder folder;
    // The line end inside already suits Crlf, so the added one is the only change and must alone
    // set `changed`.
    writeFile(folder / "f", "a\r\nb");
    ContainingFolder holder = containingFolder(folder / "f");
    OpenResult opened = openForReading(folder / "f");
    // Points to the opened file and uses the holder's folder, so both must outlast the rewrite.
    const RepairTarget target{&opened.file, holder.folder, holder.name, folder / "f"};
    CheckRules rules;
    const ReplaceResult result =
        replaceWithRepair(target, FixPolicy::Crlf, makeRulesTable(rules),
                          {HardLinks::Refuse, BinaryContent::Keep, FinalLineEnd::Added});
    closeFile(opened.file);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.changed);
    // Read again by path, to see what now stands under the name.
    EXPECT_EQ(readFile(folder / "f"), "a\r\nb\r\n");
}

}  // namespace
