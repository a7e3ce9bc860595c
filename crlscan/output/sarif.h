// SPDX-License-Identifier: BSD-2-Clause
// The sarif format: one SARIF 2.1.0 log for the whole run, for code-scanning dashboards. Files
// arrive in any order from the jobs and are laid out in walk order; the log is written once,
// at the end of the run.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "crlscan/check/check.h"

namespace crlscan {

// GitHub's code scanning refuses a run of more than 25,000 results. A file's faults are listed
// one result each while it has at most sarifFileCap of them and the run has listed fewer than
// sarifRunCap; past either, the file gets one result, its first fault with its count. Past
// sarifMostResults no file gets a result, and one notification counts what was left out.
inline constexpr std::int64_t sarifFileCap = 1000;
inline constexpr std::int64_t sarifRunCap = 20000;
inline constexpr std::int64_t sarifMostResults = 25000;

// What the run's invocation says of a file beside its faults.
enum class SarifNote : std::uint8_t { None, BinarySkipped, Trouble };

// One file as the log sees it.
struct SarifFile {
    std::string path{};                 // as crlscan shows it
    std::vector<PlacedFault> faults{};  // the first sarifFileCap
    std::int64_t faultCount = 0;
    SarifNote note = SarifNote::None;
    std::string reason{};  // for Trouble: why it could not be checked
};

// The log in the making. Shared by the jobs; addSarifFile takes the lock.
struct SarifLog {
    std::mutex lock;
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    nlohmann::ordered_json notifications = nlohmann::ordered_json::array();
    std::int64_t listed = 0;  // results so far
    std::int64_t unlistedFiles = 0;
    std::int64_t unlistedFaults = 0;
};

// Lays out the next file of the walk: each is handed over in walk order, with or without faults.
void addSarifFile(SarifLog& log, const SarifFile& file);

// The whole log as JSON text and a newline; called once, at the end of the run. `workingFolder` is the
// absolute folder that relative names start from, with '/' between its parts; `successful` is false when a
// file could not be checked.
std::string sarifDocument(SarifLog& log, std::string_view workingFolder, bool successful);

// `path` as a URI reference: relative names relative to %SRCROOT% (the working folder),
// absolute ones as file: URIs; every byte but letters, digits, '-._~' and '/' percent-encoded.
std::string sarifUri(std::string_view path);

}  // namespace crlscan
