// SPDX-License-Identifier: BSD-2-Clause
// crlscan's output where its users read it: the gnu lines as gcc's matchers take them, GitHub
// annotations, the SARIF log against its schema, gcc's colours, the run's summary and --help.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
// GCC 12 warns of an uninitialized std::function inside <regex>'s compiler, a known false
// positive of its optimiser.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <sstream>

#include "crlscan/output/github.h"
#include "crlscan/output/sarif.h"
#include "tests/crlscan/crlscan_harness.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file with a fault of each kind, and one with a flagged character beside a byte fault.
const std::map<std::string, std::string> mixedFiles = {
    {"w.txt", "a\tb\r\nc\rd\r\n"},
    // Long enough that its one control byte leaves it text when -r finds it.
    {"d/x.txt", "x;y\r\n\x01\r\n" + std::string(128, 'z') + "\r\n"},
};

struct GnuCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
};

class GnuLines : public ::testing::TestWithParam<GnuCase> {};

TEST_P(GnuLines, AreTheCompilersShapeByteForByte) {
    const RunResult run = runCrlscan(GetParam().args, mixedFiles);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GnuLines,
    ::testing::Values(
        GnuCase{"errors",
                {"w.txt"},
                "w.txt:1:2: error: byte 9 (tab) not allowed\nw.txt:2:3: error: CR not followed by LF\n"},
        // A flagged character is what the user asked to see: a warning, as gcc's -W options.
        GnuCase{
            "flagged",
            {"-F", ";", "w.txt", "d/x.txt"},
            "w.txt:1:2: error: byte 9 (tab) not allowed\nw.txt:2:3: error: CR not followed by LF\n"
            "d/x.txt:1:2: warning: byte 59 (';') flagged\nd/x.txt:2:1: error: byte 1 (soh) not allowed\n"},
        GnuCase{"named format",
                {"--format=gnu", "-F", ";", "-m", "1", "d/x.txt"},
                "d/x.txt:1:2: warning: byte 59 (';') flagged\n"}),
    [](const auto& test) {
        std::string name = test.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// The regular expression of the $gcc problem matcher that VS Code's C/C++ extension contributes;
// its fileLocation is autoDetect: relative names resolve in the working folder.
TEST(GnuLines, VsCodeGccMatcherReadsEveryLine) {
    const std::regex gcc(R"(^(.*?):(\d+):(\d*):?\s+(?:fatal\s+)?(warning|error):\s+(.*)$)");
    RunRequest request;
    request.program = crlscanPath();
    request.folder = makeRunFolder();
    request.files = mixedFiles;
    request.files["we,ird: name.txt"] = "\t\r\n";
    request.args = {"-r", "-F", ";", "."};
    const RunResult run = runProgram(request);
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, gcc)) << line;
        EXPECT_TRUE(fs::is_regular_file(request.folder + "/" + match[1].str())) << line;
        EXPECT_GE(std::stoi(match[2].str()), 1) << line;
        EXPECT_GE(std::stoi(match[3].str()), 1) << line;
        EXPECT_EQ(match[4].str(), line.find("flagged") != std::string::npos ? "warning" : "error") << line;
        EXPECT_TRUE(match[5].str().starts_with("byte ") || match[5].str() == "CR not followed by LF") << line;
    }
    fs::remove_all(request.folder);
}

// Runs a client program in a folder holding crlscan's gnu lines as lines.txt, and gives back
// what it wrote to standard output. The odd name has a ':' but no ": ", which Emacs' gnu entry
// takes for the end of a name.
RunResult runClient(const std::string& program, std::vector<std::string> args, const std::string& script) {
    const RunResult lines = runCrlscan({"-F", ";", "w.txt", "d/x.txt", "we,ird:%name.txt"}, [] {
        std::map<std::string, std::string> files = mixedFiles;
        files["we,ird:%name.txt"] = "\t\r\n";
        return files;
    }());
    RunRequest request;
    request.program = program;
    request.args = std::move(args);
    request.files = {{"lines.txt", lines.out}, {"script", script}};
    return runProgram(request);
}

// What each client must find: file, line, column and the severity word's meaning.
const std::string clientFinds =
    "w.txt|1|2|error\nw.txt|2|3|error\nd/x.txt|1|2|warning\nd/x.txt|2|1|error\nwe,ird:%name.txt|1|1|error\n";

// vim's default 'errorformat' (its %f:%l:%c:%m entry) takes each line into the quickfix list.
TEST(GnuLines, VimDefaultErrorformatReadsEveryLine) {
    const RunResult vim = runClient(
        "/usr/bin/vim", {"-u", "NONE", "-i", "NONE", "-N", "-es", "-S", "script"},
        "set errorformat&\n"
        "cfile lines.txt\n"
        "call writefile(map(getqflist(), {_, e -> join([bufname(e.bufnr), e.lnum, e.col, "
        "e.valid && e.text =~# '^ warning: ' ? 'warning' : e.valid && e.text =~# '^ error: ' ? 'error' : "
        "'unread'], '|')}), '/dev/stdout')\n"
        "qa!\n");
    EXPECT_EQ(vim.out, clientFinds);
}

// Emacs' compilation mode: its gnu entry, with the groups the entry itself names for the file,
// line, column and the warning type.
TEST(GnuLines, EmacsCompilationModeReadsEveryLine) {
    if (!fs::exists("/usr/bin/emacs")) GTEST_SKIP() << "no Emacs on this machine";
    const RunResult emacs =
        runClient("/usr/bin/emacs", {"--batch", "-Q", "-l", "script"},
                  "(require 'compile)\n"
                  "(let* ((entry (cdr (assq 'gnu compilation-error-regexp-alist-alist)))\n"
                  "       (group (lambda (entry) (if (consp entry) (car entry) entry))))\n"
                  "  (with-temp-buffer\n"
                  "    (insert-file-contents \"lines.txt\")\n"
                  "    (dolist (line (split-string (buffer-string) \"\\n\" t))\n"
                  "      (if (not (string-match (nth 0 entry) line)) (princ \"unread\\n\")\n"
                  "        (princ (format \"%s|%s|%s|%s\\n\" (match-string (nth 1 entry) line)\n"
                  "                       (match-string (funcall group (nth 2 entry)) line)\n"
                  "                       (match-string (funcall group (nth 3 entry)) line)\n"
                  "                       (if (match-string (funcall group (nth 4 entry)) line) \"warning\" "
                  "\"error\")))))))\n");
    EXPECT_EQ(emacs.out, clientFinds);
}

// The Actions toolkit's escapes: the message's, and the property values'.
TEST(GithubFormat, EscapesAsTheToolkit) {
    struct Case {
        std::string text;
        std::string message;
        std::string property;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt", "plain.txt"},
        {"100%", "100%25", "100%25"},
        {"a:b,c", "a:b,c", "a%3Ab%2Cc"},
        {"cr\rlf\n", "cr%0Dlf%0A", "cr%0Dlf%0A"},
        {"%0A", "%250A", "%250A"},  // an escape in the text is not taken for one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crlscan::githubMessage(c.text), c.message) << c.text;
        EXPECT_EQ(crlscan::githubProperty(c.text), c.property) << c.text;
    }
}

TEST(GithubFormat, OneAnnotationAFileWithItsCountByteForByte) {
    SKIP_UNDER_WINE(notUnderWine::windowsNames);
    std::map<std::string, std::string> files = mixedFiles;
    files["ok.txt"] = "fine\r\n";
    files["100%,a:b.txt"] = "%\n";
    files["cr\rlf\n.txt"] = "\x7f";
    const RunResult run = runCrlscan(
        {"--format=github", "-F", ";%", "w.txt", "ok.txt", "d/x.txt", "100%,a:b.txt", "cr\rlf\n.txt"}, files);
    EXPECT_EQ(
        run.out,
        "::error file=w.txt,line=1,col=2,title=crlscan::byte 9 (tab) not allowed (2 faults in this file)\n"
        "::warning file=d/x.txt,line=1,col=2,title=crlscan::byte 59 (';') flagged (2 faults in this file)\n"
        "::warning file=100%25%2Ca%3Ab.txt,line=1,col=1,title=crlscan::byte 37 ('%25') flagged (2 faults in "
        "this file)\n"
        "::error file=cr%0Dlf%0A.txt,line=1,col=1,title=crlscan::byte 127 (del) not allowed\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
}

ordered_json sarifResult(std::string_view rule, std::size_t index, std::string_view level,
                         std::string_view text, std::string_view uri, std::int64_t line, std::int64_t offset,
                         std::int64_t length) {
    const ordered_json artifact = {{"uri", uri}, {"uriBaseId", "%SRCROOT%"}};
    const ordered_json region = {{"startLine", line}, {"byteOffset", offset}, {"byteLength", length}};
    return {{"ruleId", rule},
            {"ruleIndex", index},
            {"level", level},
            {"message", {{"text", text}}},
            {"locations", ordered_json::array({{{"physicalLocation",
                                                 {{"artifactLocation", artifact}, {"region", region}}}}})}};
}

TEST(SarifFormat, OneLogForTheRunValidAgainstTheSchema) {
    RunRequest request;
    request.program = crlscanPath();
    request.folder = makeRunFolder();
    request.files = mixedFiles;
    request.files["bin/data.bin"] = std::string("\0\x01", 2);
    request.files["we ird%\xe9.txt"] = "\r";
    request.args = {"--format=sarif", "-F", ";", "-r", "w.txt", "bin", "we ird%\xe9.txt", "missing.txt", "d"};
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "crlscan: missing.txt: No such file or directory\n");
    EXPECT_EQ(schemaProblems(run.out), "");
    const ordered_json log = ordered_json::parse(run.out);
    EXPECT_EQ(run.out, log.dump(2) + "\n");  // one document, laid out by the library
    const ordered_json& runPart = log["runs"][0];
    EXPECT_EQ(runPart["tool"]["driver"]["name"], "crlscan");
    EXPECT_EQ(runPart["tool"]["driver"]["rules"].size(), 6u);
    // Under Wine the folder is on drive Z:, whose colon stays as it is.
    const std::string drive = runsUnderEmulator() ? "/Z:" : "";
    EXPECT_EQ(runPart["originalUriBaseIds"]["%SRCROOT%"]["uri"],
              "file://" + drive + fs::canonical(request.folder).string() + "/");
    const ordered_json binary = {
        {"level", "note"},
        {"message", {{"text", "binary file skipped"}}},
        {"locations",
         ordered_json::array(
             {{{"physicalLocation",
                {{"artifactLocation", {{"uri", "bin/data.bin"}, {"uriBaseId", "%SRCROOT%"}}}}}}})}};
    const ordered_json missing = {
        {"level", "error"},
        {"message", {{"text", "No such file or directory"}}},
        {"locations",
         ordered_json::array(
             {{{"physicalLocation",
                {{"artifactLocation", {{"uri", "missing.txt"}, {"uriBaseId", "%SRCROOT%"}}}}}}})}};
    const ordered_json invocation = {{"executionSuccessful", false},
                                     {"toolExecutionNotifications", ordered_json::array({binary, missing})}};
    EXPECT_EQ(runPart["invocations"], ordered_json::array({invocation}));
    // Byte offsets are 0-based; a missing LF is the place where it belongs, of no length.
    // A Windows name is UTF-16: the Latin-1 byte reaches crlscan.exe as U+FFFD.
    const std::string weirdUri = runsUnderEmulator() ? "we%20ird%25%EF%BF%BD.txt" : "we%20ird%25%E9.txt";
    const ordered_json results = ordered_json::array({
        sarifResult("byte", 0, "error", "byte 9 (tab) not allowed", "w.txt", 1, 1, 1),
        sarifResult("pairing", 1, "error", "CR not followed by LF", "w.txt", 2, 7, 0),
        sarifResult("pairing", 1, "error", "CR not followed by LF", weirdUri, 1, 1, 0),
        sarifResult("flagged", 2, "warning", "byte 59 (';') flagged", "d/x.txt", 1, 1, 1),
        sarifResult("byte", 0, "error", "byte 1 (soh) not allowed", "d/x.txt", 2, 5, 1),
    });
    EXPECT_EQ(runPart["results"], results);
    fs::remove_all(request.folder);
}

TEST(SarifFormat, WithJobsTheLogIsStillInWalkOrder) {
    std::map<std::string, std::string> files;
    for (int n = 0; n < 60; ++n)
        files["f" + std::to_string(100 + n) + ".txt"] =
            std::string(static_cast<std::size_t>(n % 7), '\t') + "\n";
    files["b.bin"] = std::string(1, '\0');
    const RunResult alone = runCrlscan({"--format=sarif", "-j1", "-r", "."}, files);
    const RunResult many = runCrlscan({"--format=sarif", "-j8", "-r", "."}, files);
    EXPECT_EQ(alone.exitStatus, 1);
    // Each run has a folder of its own: the logs differ there only.
    ordered_json aloneLog = ordered_json::parse(alone.out);
    ordered_json manyLog = ordered_json::parse(many.out);
    aloneLog["runs"][0].erase("originalUriBaseIds");
    manyLog["runs"][0].erase("originalUriBaseIds");
    EXPECT_EQ(manyLog.dump(2), aloneLog.dump(2));
    EXPECT_EQ(aloneLog["runs"][0]["results"].size(), 234u);  // n % 7 tabs and an LF in each of 60 files
    EXPECT_EQ(schemaProblems(many.out), "");
}

// Past sarifFileCap faults a file gets one result; so does a file whose results would take the
// run past sarifRunCap.
TEST(SarifFormat, PastTheCapsOneResultAFileWithItsCount) {
    std::map<std::string, std::string> files;
    files["a-many.txt"] = std::string(crlscan::sarifFileCap + 1, '\t');
    for (int n = 0; n < 20; ++n) files["b" + std::to_string(10 + n) + ".txt"] = std::string(1000, '\t');
    files["c-late.txt"] = "\t\t";
    const RunResult run = runCrlscan({"--format=sarif", "-r", "."}, files);
    EXPECT_EQ(schemaProblems(run.out), "");
    const ordered_json results = ordered_json::parse(run.out)["runs"][0]["results"];
    // a-many.txt: one; b10.txt to b28.txt: 19,000; b29.txt would pass 20,000: one; c-late.txt
    // still fits whole.
    ASSERT_EQ(results.size(), 1u + 19000u + 1u + 2u);
    const auto uriOf = [&](std::size_t at) {
        return results[at]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"].get<std::string>();
    };
    EXPECT_EQ(uriOf(0), "a-many.txt");
    EXPECT_EQ(results[0]["message"]["text"],
              "byte 9 (tab) not allowed (1001 faults in this file; the first is listed)");
    EXPECT_EQ(results[1]["message"]["text"], "byte 9 (tab) not allowed");
    EXPECT_EQ(uriOf(19001), "b29.txt");
    EXPECT_EQ(results[19001]["message"]["text"],
              "byte 9 (tab) not allowed (1000 faults in this file; the first is listed)");
    EXPECT_EQ(uriOf(19002), "c-late.txt");
    EXPECT_EQ(results[19003]["message"]["text"], "byte 9 (tab) not allowed");
}

crlscan::SarifFile oneFault(std::string path) {
    crlscan::SarifFile file{.path = std::move(path)};
    file.faults.push_back({{engine::FaultKind::Byte, 9, engine::ByteClass::Fault, 1}, 1, 1});
    file.faultCount = 1;
    return file;
}

// Past sarifMostResults no file gets a result; the last notification counts them.
TEST(SarifLog, StopsAtCodeScanningsLimit) {
    crlscan::SarifLog log;
    const std::uint64_t files = crlscan::sarifMostResults + 3;
    for (std::uint64_t n = 0; n < files; ++n) crlscan::addSarifFile(log, oneFault("f" + std::to_string(n)));
    const std::string text = crlscan::sarifDocument(log, "/work", true);
    const ordered_json document = ordered_json::parse(text);
    const ordered_json& run = document["runs"][0];
    EXPECT_EQ(run["results"].size(), static_cast<std::size_t>(crlscan::sarifMostResults));
    EXPECT_EQ(run["originalUriBaseIds"]["%SRCROOT%"]["uri"], "file:///work/");
    const ordered_json notes = run["invocations"][0]["toolExecutionNotifications"];
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["level"], "warning");
    EXPECT_EQ(notes[0]["message"]["text"],
              "3 more files with 3 faults are not listed: code scanning takes 25000 results a run at most");
    EXPECT_EQ(schemaProblems(text), "");
}

TEST(SarifFormat, UrisArePercentEncodedRelativeToTheWorkingFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.txt", "a.txt"},
        {"./d/a.txt", "d/a.txt"},
        {"../up/a b.txt", "../up/a%20b.txt"},
        {"x%y#z?.txt", "x%25y%23z%3F.txt"},
        {"caf\xc3\xa9", "caf%C3%A9"},
        {"/abs/a.txt", "file:///abs/a.txt"},
        {"C:\\Users\\a.txt", "file:///C:/Users/a.txt"},
        {"d\\sub\\a.txt", "d/sub/a.txt"},
    };
    for (const auto& [path, uri] : cases) EXPECT_EQ(crlscan::sarifUri(path), uri) << path;
}

// gcc's escapes, as it writes them on a terminal.
const std::string colouredLines =
    "\033[01m\033[Kw.txt:1:2:\033[m\033[K \033[01;31m\033[Kerror: \033[m\033[Kbyte 9 (tab) not allowed\n"
    "\033[01m\033[Kw.txt:2:3:\033[m\033[K \033[01;31m\033[Kerror: \033[m\033[KCR not followed by LF\n"
    "\033[01m\033[Kd/x.txt:1:2:\033[m\033[K \033[01;35m\033[Kwarning: \033[m\033[Kbyte 59 (';') flagged\n"
    "\033[01m\033[Kd/x.txt:2:1:\033[m\033[K \033[01;31m\033[Kerror: \033[m\033[Kbyte 1 (soh) not allowed\n";
const std::string plainLines =
    "w.txt:1:2: error: byte 9 (tab) not allowed\nw.txt:2:3: error: CR not followed by LF\n"
    "d/x.txt:1:2: warning: byte 59 (';') flagged\nd/x.txt:2:1: error: byte 1 (soh) not allowed\n";

struct ColourCase {
    const char* name;
    std::string colour;                // the --color word
    std::vector<std::string> setting;  // env's words
    bool terminal;                     // standard output on a pseudo-terminal
    const std::string* out;
};

class Colours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Colours, AsGrepDecides) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    const ColourCase& c = GetParam();
    RunRequest request;
    request.program = crlscanPath();
    request.files = mixedFiles;
    request.wrapper = {"/usr/bin/env", "-u", "NO_COLOR", "TERM=xterm"};
    request.wrapper.insert(request.wrapper.end(), c.setting.begin(), c.setting.end());
    request.terminalOutput = c.terminal;
    request.args = {c.colour, "-F", ";", "w.txt", "d/x.txt"};
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.out, *c.out);
    EXPECT_EQ(run.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Colours,
    ::testing::Values(ColourCase{"auto_on_a_terminal", "--color=auto", {}, true, &colouredLines},
                      ColourCase{"plain_color_is_auto", "--color", {}, true, &colouredLines},
                      ColourCase{"british_spelling", "--colour=auto", {}, true, &colouredLines},
                      ColourCase{"auto_on_a_pipe", "--color=auto", {}, false, &plainLines},
                      ColourCase{"auto_with_NO_COLOR", "--color=auto", {"NO_COLOR=1"}, true, &plainLines},
                      ColourCase{"auto_on_a_dumb_terminal", "--color=auto", {"TERM=dumb"}, true, &plainLines},
                      ColourCase{"always_on_a_pipe", "--color=always", {"NO_COLOR=1"}, false, &colouredLines},
                      ColourCase{"never_on_a_terminal", "--color=never", {}, true, &plainLines},
                      ColourCase{"default_is_never", "--format=gnu", {}, true, &plainLines}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Colours, OnlyTheGnuLinesHaveThem) {
    const RunResult json = runCrlscan({"--color=always", "--format=json", "w.txt"}, mixedFiles);
    EXPECT_EQ(json.out.find('\033'), std::string::npos) << json.out;
    const RunResult github = runCrlscan({"--color=always", "--format=github", "w.txt"}, mixedFiles);
    EXPECT_EQ(github.out.find('\033'), std::string::npos) << github.out;
    const RunResult bad = runCrlscan({"--color=sometimes", "w.txt"}, mixedFiles);
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.out, "");
}

struct TerminalRun {
    std::string terminal;  // what standard error's terminal received
    int exitStatus = -1;
};

// Runs crlscan in `folder` with standard error alone on a pseudo-terminal (output processing
// off, so its bytes are the program's) and standard output on /dev/null.
TerminalRun runWithErrorOnTerminal(const std::string& folder, const std::vector<std::string>& args) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slaveName = ptsname(master);
    std::vector<std::string> words = {crlscanPath()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int slave = open(slaveName.c_str(), O_RDWR);
        termios mode{};
        tcgetattr(slave, &mode);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(slave, TCSANOW, &mode);
        const int null = open("/dev/null", O_RDWR);
        if (slave < 0 || null < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(slave, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun run;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t got = read(master, buffer.data(), buffer.size());
        if (got > 0) run.terminal.append(buffer.data(), static_cast<std::size_t>(got));
        if (got == 0 || (got < 0 && errno != EINTR)) break;  // EIO once the child's side is closed
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

struct SummaryCase {
    const char* name;
    std::vector<std::string> args;
    std::string line;
};

const std::map<std::string, std::string> summaryFiles = {{"w.txt", "a\tb\r\nc\rd\r\n"},
                                                         {"ok.txt", "fine\r\n"},
                                                         {"lf.txt", "1\n2\n3\n"},
                                                         {"b.bin", std::string("\0\t", 2)}};

class Summary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, OnATerminalAndWithStats) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    const SummaryCase& c = GetParam();
    const std::string folder = makeRunFolder();
    for (const auto& [name, bytes] : summaryFiles) writeFile(folder + "/" + name, bytes);
    const TerminalRun onTerminal = runWithErrorOnTerminal(folder, c.args);
    EXPECT_TRUE(onTerminal.terminal.ends_with(c.line)) << onTerminal.terminal;
    fs::remove_all(folder);
    std::vector<std::string> args = c.args;
    args.emplace_back("--stats");
    const RunResult piped = runCrlscan(args, summaryFiles);
    EXPECT_TRUE(piped.err.ends_with(c.line)) << piped.err;
    EXPECT_EQ(piped.err.find("checked"), piped.err.rfind("checked")) << piped.err;  // once
    EXPECT_EQ(onTerminal.exitStatus, piped.exitStatus);
    // Without --stats a pipe gets no summary.
    EXPECT_EQ(runCrlscan(c.args, summaryFiles).err.find("checked"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Summary,
    ::testing::Values(
        SummaryCase{
            "checks", {"-r", "."}, "crlscan: 3 files checked, 2 with faults (5 faults), 1 binary skipped\n"},
        // -q and -l stop reading a file at its first fault: the count would be a guess.
        SummaryCase{
            "quiet", {"-q", "-r", "."}, "crlscan: 3 files checked, 2 with faults, 1 binary skipped\n"},
        SummaryCase{
            "names", {"-l", "-r", "."}, "crlscan: 3 files checked, 2 with faults, 1 binary skipped\n"},
        SummaryCase{
            "one file", {"lf.txt"}, "crlscan: 1 file checked, 1 with faults (3 faults), 0 binary skipped\n"},
        SummaryCase{"repairs",
                    {"--fix=lf", "-r", "."},
                    "crlscan: 3 files checked, 2 with faults (5 faults), 2 rewritten, 1 binary skipped\n"},
        SummaryCase{"trouble",
                    {"w.txt", "missing.txt"},
                    "crlscan: 1 file checked, 1 with faults (2 faults), 0 binary skipped, 1 with errors\n"}),
    [](const auto& test) {
        std::string name = test.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(Summary, NamesEveryRewrittenFileUnlessQuiet) {
    const std::map<std::string, std::string> files = {
        {"a.txt", "1\n"}, {"b.txt", "2\r\n"}, {"t.txt", "\t\r\n"}};
    const RunResult run = runCrlscan({"--fix", "-c", "a.txt", "b.txt", "t.txt"}, files);
    // t.txt is faulty but its line ends are right: it is not rewritten, so not named.
    EXPECT_EQ(run.err, "crlscan: a.txt: rewritten with CR LF line ends\n");
    const RunResult quiet = runCrlscan({"--fix", "-q", "a.txt"}, files);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.files.at("a.txt"), "1\r\n");
}

// Digits are plain whatever the locale: no thousands separator in a German one.
TEST(Summary, PlainDigitsWhateverTheLocale) {
    RunRequest request;
    request.program = crlscanPath();
    request.files = {{"many.txt", std::string(12345, '\t')}};
    request.wrapper = {"/usr/bin/env", "LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"};
    request.args = {"--stats", "-c", "many.txt"};
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.out, "12345\n");
    EXPECT_EQ(run.err, "crlscan: 1 file checked, 1 with faults (12345 faults), 0 binary skipped\n");
}

TEST(Help, FitsEightyColumnsAndPointsToTheManual) {
    SKIP_UNDER_WINE(notUnderWine::textManual);
    const RunResult help = runCrlscan({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const std::string& line : linesOf(help.out)) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_TRUE(help.out.ends_with("\nSee crlscan(1) for the whole manual.\n")) << help.out;
    for (const char* word :
         {"--format=FORMAT", "github", "sarif", "--color[=WHEN]", "--stats", "NO_COLOR", "-h, --no-filename",
          "(as in\n                             grep; the help is --help)"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    // -h keeps grep's meaning: no file names, not the help.
    const RunResult h = runCrlscan({"-h", "-c", "a.txt", "b.txt"}, {{"a.txt", "\t"}, {"b.txt", "ok"}});
    EXPECT_EQ(h.out, "1\n0\n");
}

}  // namespace
