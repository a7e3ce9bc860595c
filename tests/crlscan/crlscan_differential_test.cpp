// SPDX-License-Identifier: BSD-2-Clause
// crlscan beside crlfix on random inputs and settings: the same faults (plus the final CR that
// crlfix leaves unreported), and --fix=crlfix writing crlfix's FIXED.TXT byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "tests/crlscan/crlscan_harness.h"

namespace {

struct Found {
    bool pairing;
    int value;  // byte faults only
    long long position;
    bool operator==(const Found&) const = default;
};

std::string describe(const std::vector<Found>& faults) {
    std::ostringstream text;
    for (const Found& f : faults)
        text << (f.pairing ? "pairing" : "byte ") << (f.pairing ? "" : std::to_string(f.value)) << "@"
             << f.position << " ";
    return text.str();
}

// The report lines of crlfix's console, in order: "CR/LF not in sequence : Position =" and
// "Char(" with their numbers.
std::vector<Found> crlfixFaults(const std::string& console) {
    static const std::string pairing = "CR/LF not in sequence : Position =";
    static const std::string byte = "Char(";
    std::vector<Found> faults;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find(pairing); at != std::string::npos) {
            faults.push_back({true, 0, std::stoll(line.substr(at + pairing.size()))});
        } else if (const auto start = line.find(byte); start != std::string::npos) {
            const auto close = line.find(") at position", start);
            faults.push_back({false, std::stoi(line.substr(start + byte.size(), close)),
                              std::stoll(line.substr(close + 13))});
        }
    }
    return faults;
}

std::vector<Found> crlscanFaults(const std::string& out) {
    std::vector<Found> faults;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto fault = nlohmann::json::parse(line);
        const bool pairing = fault["kind"] == "pairing";
        faults.push_back(
            {pairing, pairing ? 0 : fault["value"].get<int>(), fault["position"].get<long long>()});
    }
    return faults;
}

enum class Policy { Crlf, Any, Lf };

struct Setting {
    Policy policy;
    std::vector<int> accepted;  // non-printable, not 10 or 13
    std::string flagged;        // printable
};

// crlfix's words for a setting: `any` is /s010, `lf` the accept list filled up with 10 and then
// /s013, which turns pairing off without accepting CR.
std::vector<std::string> crlfixWords(const Setting& setting) {
    std::vector<int> accepted = setting.accepted;
    if (setting.policy == Policy::Any) accepted.push_back(10);
    if (setting.policy == Policy::Lf) accepted.resize(10, 10);
    std::vector<std::string> words;
    for (const int value : accepted) {
        char group[8];
        std::snprintf(group, sizeof group, "/s%03d", value);
        words.emplace_back(group);
    }
    if (setting.policy == Policy::Lf) words.emplace_back("/s013");
    if (!setting.flagged.empty()) words.push_back("/a" + setting.flagged);
    return words;
}

std::vector<std::string> crlscanWords(const Setting& setting) {
    std::vector<std::string> words = {setting.policy == Policy::Crlf  ? "--eol=crlf"
                                      : setting.policy == Policy::Any ? "--eol=any"
                                                                      : "--eol=lf"};
    for (const int value : setting.accepted) words.push_back("--accept=" + std::to_string(value));
    if (!setting.flagged.empty()) words.push_back("--flag=" + setting.flagged);
    return words;
}

std::string randomInput(std::mt19937& random) {
    static const std::string alphabet =
        std::string("\r\r\r\n\n\n\t\0\x1a\x7f\x80\xe9\xff #aZ~", 18) + "abcdefgh";
    std::string bytes;
    const std::size_t size = random() % 4 == 0 ? random() % 8 : random() % 3000;
    for (std::size_t i = 0; i < size; ++i) bytes += alphabet[random() % alphabet.size()];
    return bytes;
}

Setting randomSetting(std::mt19937& random) {
    Setting setting{static_cast<Policy>(random() % 3), {}, {}};
    static const int controls[] = {0, 9, 26, 127, 128, 233, 255};
    // The lf policy needs the whole accept list of crlfix for its 10s.
    const std::size_t accepts = setting.policy == Policy::Lf ? 0 : random() % 4;
    for (std::size_t i = 0; i < accepts; ++i) setting.accepted.push_back(controls[random() % 7]);
    static const std::string printables = "#aZ~ ";
    const std::size_t flags = random() % 3;
    // A blank ends crlfix's /a list, so it is flagged only by crlscan's own tests.
    for (std::size_t i = 0; i < flags; ++i) setting.flagged += printables[random() % 4];
    return setting;
}

TEST(CrlscanBesideCrlfix, SameFaultsAndSameRepairedCopy) {
    std::mt19937 random(2026);
    for (int round = 0; round < 150; ++round) {
        const std::string input = randomInput(random);
        const Setting setting = randomSetting(random);

        RunRequest crlfix;
        crlfix.program = nativeCrlfixPath();
        crlfix.args = {"in.txt", "/f"};
        for (const std::string& word : crlfixWords(setting)) crlfix.args.push_back(word);
        crlfix.files = {{"in.txt", input}};
        crlfix.inputKind = InputKind::DevNull;
        const RunResult reference = runProgram(crlfix);
        ASSERT_EQ(reference.exitStatus, 0) << reference.err;
        std::vector<Found> expected = crlfixFaults(reference.out);
        if (setting.policy != Policy::Lf && !input.empty() && input.back() == '\r') {
            expected.push_back({true, 0, static_cast<long long>(input.size()) + 1});
        }

        std::vector<std::string> args = crlscanWords(setting);
        args.insert(args.end(), {"--format=json", "--binary-files=check", "in.txt"});
        const RunResult scan = runCrlscan(args, {{"in.txt", input}});
        const std::vector<Found> found = crlscanFaults(scan.out);
        ASSERT_EQ(found, expected) << "round " << round << "\ncrlscan: " << describe(found)
                                   << "\ncrlfix:  " << describe(expected);
        ASSERT_EQ(scan.exitStatus, expected.empty() ? 0 : 1);

        // Standard input, repaired to standard output. crlfix's repair checks by crlf: with
        // another --eol it is refused.
        args = crlscanWords(setting);
        args.insert(args.end(), {"--fix=crlfix", "-"});
        const RunResult repaired = runCrlscan(args, {}, input);
        if (setting.policy != Policy::Crlf) {
            ASSERT_EQ(repaired.exitStatus, 2) << "round " << round;
            ASSERT_EQ(repaired.out, "");
            continue;
        }
        ASSERT_TRUE(repaired.out == reference.files.at("FIXED.TXT")) << "round " << round;
        ASSERT_EQ(repaired.exitStatus, expected.empty() ? 0 : 1);
    }
}

}  // namespace
