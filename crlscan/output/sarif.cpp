// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/output/sarif.h"

#include <algorithm>
#include <cctype>

#include "crlscan/output/output.h"

namespace crlscan {

using nlohmann::ordered_json;

namespace {

// Collects a whole run's faults and notes into one SARIF document. addSarifFile takes the log's
// lock and lays a file out as notifications and results; the log's running counts decide whether
// the file's faults are listed in full, by the first alone, or just added to the unlisted totals.
// sarifDocument takes the same lock, turns those totals into a warning and wraps everything with
// the tool, its rules and the root folder. Call it once, after the last file: it adds that warning
// to the log itself.
constexpr std::string_view sourceRoot = "%SRCROOT%";

// One rule a kind of fault; a result names its rule by id and by place in this list.
struct Rule {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    Severity severity;
};

// The order is part of the code: ruleIndex returns places in this list as plain numbers, so a rule
// inserted or moved here must be matched there.
constexpr Rule rules[] = {
    {"byte", "ByteNotAllowed",
     "A byte outside printable ASCII (32-126) that is not part of an allowed line end", Severity::Error},
    {"pairing", "CrWithoutLf", "A CR that is not followed by LF", Severity::Error},
    {"flagged", "FlaggedCharacter", "A printable character the run was asked to flag (-F)",
     Severity::Warning},
    {"utf8", "InvalidUtf8", "Bytes that are not UTF-8 (one fault a maximal subpart, as U+FFFD replaces them)",
     Severity::Error},
    {"character", "CharacterNotAllowed", "A C1 control character (U+0080-U+009F) in UTF-8", Severity::Error},
    {"final-line-end", "NoLineEndAtEnd", "A text file whose last line has no line end", Severity::Error},
};

// The finding is looked at first, since a missing last line end has a rule of its own whatever its
// fault's kind. For byte faults the severity chooses between "flagged" (2) and "byte" (0).
std::size_t ruleIndex(const PlacedFault& placed) {
    const engine::Fault& fault = placed.fault;
    if (placed.finding == Finding::NoFinalLineEnd) return 5;
    switch (fault.kind) {
        case engine::FaultKind::Pairing: return 1;
        case engine::FaultKind::Utf8: return 3;
        case engine::FaultKind::Character: return 4;
        case engine::FaultKind::Byte: break;
    }
    return severityOf(fault) == Severity::Warning ? 2 : 0;
}

ordered_json toolPart() {
    ordered_json driver = {{"name", "crlscan"},
                           {"version", CRLSCAN_VERSION},
                           {"informationUri", CRLSCAN_INFORMATION_URI},
                           {"rules", ordered_json::array()}};
    for (const Rule& rule : rules) {
        driver["rules"].push_back({{"id", rule.id},
                                   {"name", rule.name},
                                   {"shortDescription", {{"text", rule.description}}},
                                   {"defaultConfiguration", {{"level", severityWord(rule.severity)}}}});
    }
    return {{"driver", driver}};
}

// A drive counts only with a slash after its colon: "C:\x" is absolute, while "C:x" depends on the
// drive's current folder. The size test comes first and guards the three indexed reads.
bool isAbsolute(std::string_view path) {
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
                       path[1] == ':' && (path[2] == '/' || path[2] == '\\');
    return drive || path.starts_with('/') || path.starts_with('\\');
}

// Works on bytes, not characters, so a two-byte UTF-8 letter such as C3 A9 becomes "%C3%A9" and a
// name that is not UTF-8 still yields a plain ASCII URI. '/' is kept as the separator; ':' is
// encoded.
void appendEncoded(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto octet = static_cast<unsigned char>(c);
        if (std::isalnum(octet) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[octet >> 4];
            out += hex[octet & 15];
        }
    }
}

// A relative path is tied to the root id, which sarifDocument binds to the working folder. An
// absolute one already stands alone and gets no base.
ordered_json artifactLocation(std::string_view path) {
    if (isAbsolute(path)) return {{"uri", sarifUri(path)}};
    return {{"uri", sarifUri(path)}, {"uriBaseId", sourceRoot}};
}

// `count` affects only the message: 1 when the file's faults are each listed, the file's total
// when this result stands for all of them.
ordered_json result(const SarifFile& file, const PlacedFault& placed, std::int64_t count) {
    std::string message = faultMessage(placed);
    if (count > 1) message += " (" + std::to_string(count) + " faults in this file; the first is listed)";
    // A byte fault covers its byte, a UTF-8 fault its bytes; a pairing fault is the place where
    // the LF belongs, an insertion point, as the gnu line's column is.
    const engine::FaultKind kind = placed.fault.kind;
    const int length = kind == engine::FaultKind::Pairing ? 0
                       : kind == engine::FaultKind::Byte  ? 1
                                                          : placed.fault.length;
    // Positions count from 1 and byteOffset from 0, so a bad first byte has position 1, offset 0
    // and length 1.
    const ordered_json region = {
        {"startLine", placed.line}, {"byteOffset", placed.fault.position - 1}, {"byteLength", length}};
    const std::size_t rule = ruleIndex(placed);
    return {
        {"ruleId", rules[rule].id},
        {"ruleIndex", rule},
        {"level", severityWord(severityOf(placed.fault))},
        {"message", {{"text", message}}},
        {"locations",
         ordered_json::array({{{"physicalLocation",
                                {{"artifactLocation", artifactLocation(file.path)}, {"region", region}}}}})}};
}

// With a null file the note concerns the whole run and carries no location.
ordered_json notification(std::string_view level, std::string_view text, const SarifFile* file) {
    ordered_json note = {{"level", level}, {"message", {{"text", text}}}};
    if (file != nullptr) {
        const ordered_json location = {
            {"physicalLocation", {{"artifactLocation", artifactLocation(file->path)}}}};
        note["locations"] = ordered_json::array({location});
    }
    return note;
}

void addResults(SarifLog& log, const SarifFile& file) {
    if (file.faultCount == 0) return;
    // All or nothing for a file. If `listed` is two short of sarifRunCap, a file with 3 faults no
    // longer fits and gets a single result carrying its total, as long as `listed` is below
    // sarifMostResults.
    const bool inFull = file.faultCount <= sarifFileCap && log.listed + file.faultCount <= sarifRunCap;
    if (inFull) {
        for (const PlacedFault& fault : file.faults) log.results.push_back(result(file, fault, 1));
        // Grows by the count, not by the size of `faults`, so a file within the cap must come with
        // every one of its faults stored.
        log.listed += file.faultCount;
    } else if (log.listed < sarifMostResults) {
        // Relies on at least one stored fault whenever faultCount is not 0.
        log.results.push_back(result(file, file.faults.front(), file.faultCount));
        ++log.listed;
    } else {
        ++log.unlistedFiles;
        log.unlistedFaults += file.faultCount;
    }
}

// Called with the lock held, in walk order.
void layOut(SarifLog& log, const SarifFile& file) {
    if (file.note == SarifNote::BinarySkipped) {
        log.notifications.push_back(notification("note", "binary file skipped", &file));
    } else if (file.note == SarifNote::Trouble) {
        log.notifications.push_back(notification("error", file.reason, &file));
    }
    // A note does not rule out results: faults found in a file that also had trouble are still
    // added.
    addResults(log, file);
}

}  // namespace

std::string sarifUri(std::string_view path) {
    // "\\?\C:\x" and "\\.\C:\x" are C:\x to the file system, "\\?\UNC\server\share" is
    // \\server\share: a URI names the file, not the way the system was asked for it.
    std::string unprefixed(path);
    for (const std::string_view prefix : {"\\\\?\\", "\\\\.\\", "//?/", "//./"}) {
        if (!path.starts_with(prefix)) continue;
        const std::string_view named = path.substr(prefix.size());
        const bool share = named.size() > 4 && (named[0] | 0x20) == 'u' && (named[1] | 0x20) == 'n' &&
                           (named[2] | 0x20) == 'c' && (named[3] == '\\' || named[3] == '/');
        if (share)
            unprefixed = "\\\\" + std::string(named.substr(4));
        else if (isAbsolute(named))
            unprefixed = named;
        // The view now points into `unprefixed`, which lives to the end of the function. If what
        // follows the prefix is neither a share nor absolute, that string still holds the whole
        // path.
        path = unprefixed;
        break;
    }
    std::string slashed(path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string_view rest = slashed;
    std::string uri;
    if (isAbsolute(path)) {
        // file:///C:/x for a drive (its colon kept), file://server/share for a share,
        // file:///x otherwise.
        uri = rest.starts_with("//") ? "file:" : rest.starts_with('/') ? "file://" : "file:///";
        if (!rest.starts_with('/')) {
            uri += rest.substr(0, 2);
            rest.remove_prefix(2);
        }
    } else {
        while (rest.starts_with("./")) rest.remove_prefix(2);
    }
    appendEncoded(uri, rest);
    return uri;
}

void addSarifFile(SarifLog& log, const SarifFile& file) {
    // The lock keeps threads from mixing their entries but does not order them; walk order is up
    // to the caller.
    const std::lock_guard guard(log.lock);
    layOut(log, file);
}

std::string sarifDocument(SarifLog& log, std::string_view workingFolder, bool successful) {
    const std::lock_guard guard(log.lock);
    if (log.unlistedFiles > 0) {
        const std::string text = std::to_string(log.unlistedFiles) + " more files with " +
                                 std::to_string(log.unlistedFaults) +
                                 " faults are not listed: code scanning takes " +
                                 std::to_string(sarifMostResults) + " results a run at most";
        log.notifications.push_back(notification("warning", text, nullptr));
    }
    std::string folder = sarifUri(workingFolder);
    if (!folder.ends_with('/')) folder += '/';
    const ordered_json invocation = {{"executionSuccessful", successful},
                                     {"toolExecutionNotifications", log.notifications}};
    const ordered_json run = {{"tool", toolPart()},
                              {"originalUriBaseIds", {{sourceRoot, {{"uri", folder}}}}},
                              {"invocations", ordered_json::array({invocation})},
                              {"results", log.results}};
    const ordered_json document = {
        {"$schema",
         "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json"},
        {"version", "2.1.0"},
        {"runs", ordered_json::array({run})}};
    // Bytes that are not UTF-8, in a message or a reason, become U+FFFD; the default handler would
    // throw and lose the whole document.
    return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace crlscan
