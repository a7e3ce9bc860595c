// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/output/github.h"

#include "crlscan/output/output.h"

namespace crlscan {

namespace {

// Builds the workflow command for a file's first fault; path and message share one byte-by-byte
// escaper, which differs between them only in ':' and ','. A property needs those two escaped
// because they separate the properties and end their list.
enum class Escapes : std::uint8_t { Message, Property };

std::string escaped(std::string_view text, Escapes escapes) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // Escaping '%' too keeps names reversible: a literal "%0A" in a path becomes "%250A",
            // not something the runner would read as a newline.
            case '%': out += "%25"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            case ':': out += escapes == Escapes::Property ? "%3A" : ":"; break;
            case ',': out += escapes == Escapes::Property ? "%2C" : ","; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace

std::string githubMessage(std::string_view text) {
    return escaped(text, Escapes::Message);
}

std::string githubProperty(std::string_view text) {
    return escaped(text, Escapes::Property);
}

void appendGithubAnnotation(std::string& out, std::string_view path, const PlacedFault& first,
                            std::int64_t faults) {
    out += "::";
    out += severityWord(severityOf(first.fault));
    out += " file=" + githubProperty(path);
    out += ",line=" + std::to_string(first.line);
    out += ",col=" + std::to_string(first.column);
    out += ",title=crlscan::";
    std::string message = faultMessage(first);
    // The total is added before escaping; with 3 faults the message ends " (3 faults in this
    // file)", with 1 it stays bare.
    if (faults > 1) message += " (" + std::to_string(faults) + " faults in this file)";
    out += githubMessage(message);
    out += '\n';
}

}  // namespace crlscan
