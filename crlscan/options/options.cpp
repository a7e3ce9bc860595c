// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/options/options.h"

#include <getopt.h>
#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace crlscan {

namespace {

// Turns the command line into a ParsedCommandLine and holds the help and version texts.
// getopt_long splits the words by the short-option string and the long-option table, and a switch
// stores each checked value in the options; a refused value ends parsing at once with a usage
// error. Rules that span several options are checked after the loop, so that the order of the
// words does not matter to them. When getopt_long itself refuses a long option, the message is
// rebuilt from the same table. Parsing runs through getopt's global variables, so two calls must
// not overlap.
enum LongOnly : int {
    // Counting starts above the range of a character, so that no long-only code can equal the
    // letter of a short option in the switch.
    EolOption = 256,
    CharsetOption,
    IncludeOption,
    ExcludeOption,
    ExcludeDirOption,
    Files0FromOption,
    BinaryFilesOption,
    FormatOption,
    NoFilenameOption,
    LabelOption,
    EachLineEndOption,
    FixOption,
    FixHardLinksOption,
    NoGitAttributesOption,
    ColourOption,
    StatsOption,
    NoEditorConfigOption,
    HelpOption,
    VersionOption,
};

// A row that ends in a letter runs the same case as that short option. The flag field is null
// throughout, which makes getopt_long return the last field instead of storing it. The row of
// nulls ends the table both for getopt_long and for the loops in candidatesFor, so new rows go
// above it.
const option longOptions[] = {
    {"eol", required_argument, nullptr, EolOption},
    {"charset", required_argument, nullptr, CharsetOption},
    {"accept", required_argument, nullptr, 'a'},
    {"flag", required_argument, nullptr, 'F'},
    {"recursive", no_argument, nullptr, 'r'},
    {"include", required_argument, nullptr, IncludeOption},
    {"exclude", required_argument, nullptr, ExcludeOption},
    {"exclude-dir", required_argument, nullptr, ExcludeDirOption},
    {"files0-from", required_argument, nullptr, Files0FromOption},
    {"binary-files", required_argument, nullptr, BinaryFilesOption},
    {"verbose", no_argument, nullptr, 'v'},
    {"format", required_argument, nullptr, FormatOption},
    {"count", no_argument, nullptr, 'c'},
    {"files-with-faults", no_argument, nullptr, 'l'},
    {"null", no_argument, nullptr, 'Z'},
    {"quiet", no_argument, nullptr, 'q'},
    {"silent", no_argument, nullptr, 'q'},
    {"with-filename", no_argument, nullptr, 'H'},
    {"no-filename", no_argument, nullptr, NoFilenameOption},
    {"label", required_argument, nullptr, LabelOption},
    {"max-count", required_argument, nullptr, 'm'},
    {"each-line-end", no_argument, nullptr, EachLineEndOption},
    {"fix", optional_argument, nullptr, FixOption},
    {"fix-hard-links", no_argument, nullptr, FixHardLinksOption},
    {"no-git-attributes", no_argument, nullptr, NoGitAttributesOption},
    {"jobs", required_argument, nullptr, 'j'},
    {"color", optional_argument, nullptr, ColourOption},
    {"colour", optional_argument, nullptr, ColourOption},
    {"stats", no_argument, nullptr, StatsOption},
    {"no-editorconfig", no_argument, nullptr, NoEditorConfigOption},
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' has a missing argument reported apart from an unknown option.
constexpr const char* shortOptions = ":a:F:rvclZqHhm:j:";

// Reads a whole decimal number or nothing. from_chars skips no blanks and takes no plus sign, and
// it reports a value too large for the type as an error instead of wrapping it. A minus sign is
// read only when Number is signed, so "-1" fails for unsigned.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use: "12x" gives 12 with end at
    // the x, so only the comparison with the end of the text refuses it.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The value an option's word names, from its list of choices.
template <typename Value>
struct Choice {
    // The tables below fill this from string literals, so the view stays valid for the whole run.
    std::string_view name;
    Value value;
};

// Matches the whole word and its case: "LF" or "cons" names nothing, although getopt_long lets the
// option names themselves be shortened. The array is taken by reference so that its length is
// deduced, and a table can grow without a count to keep in step.
template <typename Value, std::size_t count>
std::optional<Value> chosen(std::string_view name, const Choice<Value> (&choices)[count]) {
    for (const Choice<Value>& choice : choices) {
        if (choice.name == name) return choice.value;
    }
    return std::nullopt;
}

// The usage error for a wrong word spells these choices out again by hand, as does the help, so a
// new row needs both texts changed; the same goes for the tables that follow.
constexpr Choice<BinaryFiles> binaryChoices[] = {
    {"auto", BinaryFiles::Auto}, {"check", BinaryFiles::Check}, {"skip", BinaryFiles::Skip}};
constexpr Choice<Format> formatChoices[] = {{"gnu", Format::Gnu},
                                            {"json", Format::Json},
                                            {"crlfix", Format::Crlfix},
                                            {"github", Format::Github},
                                            {"sarif", Format::Sarif}};
// grep's words, its synonyms included.
constexpr Choice<ColourChoice> colourChoices[] = {
    {"never", ColourChoice::Never},   {"no", ColourChoice::Never},   {"none", ColourChoice::Never},
    {"auto", ColourChoice::Auto},     {"tty", ColourChoice::Auto},   {"if-tty", ColourChoice::Auto},
    {"always", ColourChoice::Always}, {"yes", ColourChoice::Always}, {"force", ColourChoice::Always}};
// Read in both directions: chosen finds the policy of a word, and fixName the word of a policy.
// Each policy has a single row here, unlike the colours with their synonyms, so the way back is
// unambiguous.
constexpr Choice<FixPolicy> fixChoices[] = {{"crlf", FixPolicy::Crlf},
                                            {"lf", FixPolicy::Lf},
                                            {"any", FixPolicy::Any},
                                            {"crlfix", FixPolicy::Crlfix},
                                            {"consistent", FixPolicy::Consistent}};

// The check a repair policy stands for: crlfix's repair checks by crlf.
EolPolicy eolPolicyOf(FixPolicy fix) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a policy is added. Until it gets a case of its own, such a policy would be checked by
    // crlf.
    switch (fix) {
        case FixPolicy::Lf: return EolPolicy::Lf;
        case FixPolicy::Any: return EolPolicy::Any;
        case FixPolicy::Consistent: return EolPolicy::Consistent;
        case FixPolicy::Crlf:
        case FixPolicy::Crlfix: break;
    }
    return EolPolicy::Crlf;
}

// Walks the table that --fix is parsed with, so a message shows the word the user could have
// typed. A policy without a row gives an empty view.
std::string_view fixName(FixPolicy fix) {
    for (const Choice<FixPolicy>& choice : fixChoices) {
        if (choice.value == fix) return choice.name;
    }
    return {};
}

// The words the options use for a policy.
std::string_view eolName(EolPolicy eol) {
    switch (eol) {
        case EolPolicy::Lf: return "lf";
        case EolPolicy::Any: return "any";
        case EolPolicy::Consistent: return "consistent";
        case EolPolicy::Crlf: break;
    }
    return "crlf";
}

// Starts from a fresh result, so the options read before the error are not passed on. The message
// carries neither the program's name nor a final newline; main adds both, with the hint about
// --help.
ParsedCommandLine usageError(std::string message) {
    ParsedCommandLine parsed;
    parsed.outcome = ParseOutcome::UsageError;
    parsed.error = std::move(message);
    return parsed;
}

// Nothing inside the text is escaped: a quote or control character in a command-line word appears
// in the message as it was typed.
std::string quoted(std::string_view text) {
    std::string out = "'";
    out.append(text);
    out += '\'';
    return out;
}

// A word that names none of an option's choices; `choices` lists them as the help does.
ParsedCommandLine invalidArgument(std::string_view value, std::string_view option, std::string_view choices) {
    // For --format=xml this gives: invalid argument 'xml' for '--format' (gnu, json, crlfix,
    // github or sarif). The option is given by its full long name without dashes, whatever
    // abbreviation was typed.
    std::string message = "invalid argument " + quoted(value) + " for '--";
    message.append(option);
    message += "' (";
    message.append(choices);
    message += ')';
    return usageError(std::move(message));
}

// The long options a word's name (before any '=') may stand for, as glibc's getopt_long reads
// it: the one named in full, else each option it begins, the first of them and those that differ
// from it (an abbreviation of equivalent options, --quiet and --silent, is not ambiguous).
std::vector<const option*> candidatesFor(std::string_view name) {
    std::vector<const option*> found;
    for (const option* entry = longOptions; entry->name != nullptr; ++entry) {
        // A full name wins outright, even when it begins others. Without this pass --fix would be
        // ambiguous with --fix-hard-links, and --exclude with --exclude-dir.
        if (entry->name == name) return {entry};
    }
    for (const option* entry = longOptions; entry->name != nullptr; ++entry) {
        if (!std::string_view(entry->name).starts_with(name)) continue;
        // Two rows are equivalent when all but their names agree: "col" begins color and colour,
        // which return the same code, so one candidate is left. The comparison is with the first
        // match only. For "c" the first is charset, so count, color and colour each differ from it
        // and all four are listed.
        const bool same = !found.empty() && found.front()->has_arg == entry->has_arg &&
                          found.front()->flag == entry->flag && found.front()->val == entry->val;
        if (!same) found.push_back(entry);
    }
    return found;
}

// glibc's words for a long option refused, whichever getopt_long refused it: `word` is the
// whole command-line word, value included.
std::string longOptionProblem(std::string_view word) {
    const std::size_t equals = word.find('=');
    // The word must begin with "--", which the callers check, so an equals sign is at index 2 or
    // later. Without one, npos - 2 is still far beyond any length, and substr cuts it to the rest
    // of the word.
    const std::vector<const option*> found = candidatesFor(word.substr(2, equals - 2));
    if (found.empty()) return "unrecognized option " + quoted(word);
    // "--ver" begins both verbose and version, so both are offered, in the order of the table.
    if (found.size() > 1) {
        std::string message = "option " + quoted(word) + " is ambiguous; possibilities:";
        for (const option* entry : found) message += " '--" + std::string(entry->name) + '\'';
        return message;
    }
    // The name comes from the table, not from the word, so "--qui=x" is reported as '--quiet'.
    const std::string name = "--" + std::string(found.front()->name);
    // With a single candidate the option itself is known, so its value must be what was wrong, and
    // the equals sign tells which way: a value where none is taken, or none where one is required.
    // An option whose value is optional is refused for neither.
    if (equals != std::string_view::npos) return "option " + quoted(name) + " doesn't allow an argument";
    return "option " + quoted(name) + " requires an argument";
}

// GNU getopt's words for what it refused. `word` is the command-line word it stopped at.
std::string unknownOption(std::string_view word, int option) {
    if (word.starts_with("--")) return longOptionProblem(word);
    return "invalid option -- " + quoted(std::string(1, static_cast<char>(option)));
}

std::string missingArgument(std::string_view word) {
    if (word.starts_with("--")) return longOptionProblem(word);
    // A short option lacks its value only when its letter ends the word, since anything after the
    // letter would have been the value. The last character is therefore the option: a final "-rm"
    // reports 'm'.
    return "option requires an argument -- " + quoted(word.substr(word.size() - 1));
}

// A count of faults: digits only, so that "-0" is refused as "-1" is.
std::optional<std::int64_t> parseCount(std::string_view text) {
    // The type is signed, so from_chars would read "-0" as a valid 0. A plain "0" is accepted.
    if (text.starts_with('-')) return std::nullopt;
    return parseNumber<std::int64_t>(text);
}

}  // namespace

// Options take effect in the order getopt_long meets them: a repeated single value such as
// --format or -j keeps the last one, while the --include, --exclude and --exclude-dir patterns add
// up. The result is ready to run only when no return inside the loop or in the checks after it was
// taken.
ParsedCommandLine parseCommandLine(int argc, char** argv) {
    ParsedCommandLine parsed;
    ScanOptions& options = parsed.options;
    bool eolOption = false;       // --eol itself
    bool fixNamesPolicy = false;  // --fix=POLICY, the last --fix
    // getopt_long permutes the words it is given; argv stays as it was.
    std::vector<char*> words(argv, argv + argc);
    // An earlier call may have returned in the middle of a word of grouped letters, and getopt
    // remembers that place. Zero makes it forget the place as well as the index, which setting 1
    // would not.
    optind = 0;  // a full reset, for callers that parse more than once
    opterr = 0;  // the messages are this program's own, the same on every system
    for (;;) {
        // Operands may stand between options: getopt_long moves them behind the options in its
        // copy of the words and returns -1 once only operands are left, or after a "--".
        const int option = getopt_long(argc, words.data(), shortOptions, longOptions, nullptr);
        if (option == -1) break;
        // A missing value and an empty one look alike here, so the options whose value may be left
        // out test optarg itself: --fix takes its default, while --fix= is refused because an
        // empty word names no policy.
        const std::string_view value = optarg != nullptr ? optarg : "";
        std::string problem;
        switch (option) {
            case EolOption: {
                const auto eol = eolPolicyNamed(value);
                if (!eol) return invalidArgument(value, "eol", "crlf, lf, any or consistent");
                options.rules.eol = *eol;
                options.eolGiven = true;
                // Kept apart from eolGiven, which --fix=POLICY sets as well: only an --eol that
                // was really written can contradict the repair policy after the loop.
                eolOption = true;
                break;
            }
            case CharsetOption: {
                const auto charset = charsetNamed(value);
                if (!charset) return invalidArgument(value, "charset", "ascii, utf-8 or latin1");
                options.rules.charset = *charset;
                options.charsetGiven = true;
                break;
            }
            case 'a':
                // An empty string means that the list was read. Whether its bytes suit the charset
                // cannot be told yet, because --charset may still follow.
                problem = parseAcceptList(value, options.rules.accepted);
                if (!problem.empty()) return usageError("--accept: " + problem);
                break;
            case 'F':
                problem = parseFlagList(value, options.rules.flagged);
                if (!problem.empty()) return usageError("--flag: " + problem);
                break;
            case 'r': options.recursive = true; break;
            case IncludeOption: options.includes.emplace_back(value); break;
            case ExcludeOption: options.excludes.emplace_back(value); break;
            case ExcludeDirOption: options.excludeDirs.emplace_back(value); break;
            // The value counts as given even when the name is empty, so the check against file
            // operands below applies to it too.
            case Files0FromOption: options.files0From = std::string(value); break;
            case BinaryFilesOption: {
                const auto binary = chosen(value, binaryChoices);
                if (!binary) return invalidArgument(value, "binary-files", "auto, check or skip");
                options.binaryFiles = *binary;
                break;
            }
            case 'v': options.verbose = true; break;
            case FormatOption: {
                const auto format = chosen(value, formatChoices);
                if (!format) return invalidArgument(value, "format", "gnu, json, crlfix, github or sarif");
                options.format = *format;
                break;
            }
            case 'c': options.count = true; break;
            case 'l': options.filesWithFaults = true; break;
            case 'Z': options.nullNames = true; break;
            case 'q': options.quiet = true; break;
            // -H and -h write the same field, so the later of the two decides. -h is not help
            // here; --help has only its long form.
            case 'H': options.fileNames = FileNames::Always; break;
            case 'h':
            case NoFilenameOption: options.fileNames = FileNames::Never; break;
            case LabelOption: options.label = std::string(value); break;
            case EachLineEndOption: options.eachLineEnd = true; break;
            case 'm': {
                // Zero is a valid count; a minus sign, trailing characters or a number beyond 64
                // bits are refused.
                const auto count = parseCount(value);
                if (!count) return usageError("invalid max count " + quoted(value));
                options.maxCount = *count;
                break;
            }
            // An optional value must be joined with an equals sign. In "--fix lf" getopt_long sees
            // a bare --fix, and lf becomes a file to check.
            case FixOption:
                if (optarg == nullptr) {
                    // The last --fix decides, so the mark of an earlier one has to go: "--fix=lf
                    // --fix" ends as a bare --fix, and the check is not moved to lf below.
                    fixNamesPolicy = false;
                    // This turns repairing on; that no policy was named is recorded after the loop
                    // in fixFollowsRules, which has to be read together with this value.
                    options.fix = FixPolicy::Crlf;
                } else {
                    const auto policy = chosen(value, fixChoices);
                    if (!policy) return invalidArgument(value, "fix", "crlf, lf, any, consistent or crlfix");
                    fixNamesPolicy = true;
                    options.fix = *policy;
                }
                break;
            case FixHardLinksOption: options.fixHardLinks = true; break;
            case NoGitAttributesOption: options.gitAttributes = false; break;
            case 'j': {
                const auto jobs = parseNumber<unsigned>(value);
                // 1 to 1024 pass. Zero is refused because a jobs value of 0 in the options stands
                // for "not given", for which the run takes one worker per processor.
                if (!jobs || *jobs == 0 || *jobs > 1024)
                    return usageError("invalid number of jobs " + quoted(value));
                options.jobs = *jobs;
                break;
            }
            case ColourOption: {
                // A plain --color is auto, as in grep.
                const auto colour = optarg == nullptr ? ColourChoice::Auto : chosen(value, colourChoices);
                // Both spellings of the option end here and are reported as '--color'; the
                // synonyms the table accepts are left out of the list.
                if (!colour) return invalidArgument(value, "color", "never, always or auto");
                options.colour = *colour;
                break;
            }
            case StatsOption: options.stats = true; break;
            case NoEditorConfigOption: options.editorConfig = false; break;
            // Help and version end the parsing at once: a bad option after --help goes unnoticed,
            // while one before it has already been reported, and the checks below the loop are
            // skipped.
            case HelpOption: parsed.outcome = ParseOutcome::Help; return parsed;
            case VersionOption: parsed.outcome = ParseOutcome::Version; return parsed;
            // When a value is missing, getopt_long has already moved optind past the option, so
            // the option's word is the one before. It must come from the permuted copy, because
            // optind counts in that.
            case ':': return usageError(missingArgument(words[static_cast<std::size_t>(optind - 1)]));
            default: return usageError(unknownOption(words[static_cast<std::size_t>(optind - 1)], optopt));
        }
    }
    // --fix=POLICY checks by its policy, as --eol=POLICY would; a bare --fix repairs each file
    // to the policy it is checked by.
    options.fixFollowsRules = options.fix && !fixNamesPolicy;
    if (fixNamesPolicy) {
        const EolPolicy eol = eolPolicyOf(*options.fix);
        // The default policy is no contradiction, only a written --eol is: --fix=lf alone passes
        // and moves the check to lf. "--eol=crlf --fix=crlfix" passes as well, since crlfix checks
        // by crlf, but "--eol=lf --fix=crlfix" is refused.
        if (eolOption && eol != options.rules.eol) {
            return usageError("--eol=" + std::string(eolName(options.rules.eol)) + " and --fix=" +
                              std::string(fixName(*options.fix)) + " ask for different line ends");
        }
        // Must come after the comparison, which needs the policy --eol asked for. From here on the
        // policy counts as given on the command line, just as if --eol had named it.
        options.rules.eol = eol;
        options.eolGiven = true;
    }
    // Under UTF-8 the bytes above 127 make characters, checked as such: none can be accepted
    // alone.
    const auto& accepted = options.rules.accepted;
    // The search runs for every charset, but its result matters only under utf-8. 127 itself is
    // still ASCII and may be accepted; with --accept=0x80 and --charset=utf-8 the message names
    // byte 128, in decimal.
    const auto high =
        std::find_if(accepted.begin(), accepted.end(), [](std::uint8_t value) { return value > 127; });
    if (options.rules.charset == Charset::Utf8 && high != accepted.end()) {
        return usageError("--accept: byte " + std::to_string(*high) +
                          " is part of UTF-8 characters under --charset=utf-8, checked as UTF-8");
    }
    // After the loop optind is the index of the first operand in the permuted words, not in argv.
    // For "crlscan a -r b" the words have become "crlscan -r a b" and optind is 2, so a and b are
    // taken, whereas argv[2] would be -r.
    for (int at = optind; at < argc; ++at) options.operands.emplace_back(words[static_cast<std::size_t>(at)]);
    // Needs the operands gathered just above. A lone "-" is an operand too, so it cannot be
    // combined with the option either.
    if (options.files0From && !options.operands.empty()) {
        return usageError("file operands cannot be combined with --files0-from");
    }
    return parsed;
}

// The manual as the system has it: a man page, or the text beside crlscan.exe.
#ifdef _WIN32
constexpr const char* manualPointer = "See crlscan.txt for the whole manual.\n";
#else
// Follows the help text directly, which ends in a newline, so it stands on a line of its own and
// has to bring its own newline.
constexpr const char* manualPointer = "See crlscan(1) for the whole manual.\n";
#endif

// Within 80 columns.
std::string helpText() {
    // The raw literal prints its line breaks, quotes and indentation as they stand here. Nothing
    // ties it to the option table, the choices or the defaults above, so a change to any of those
    // has to be repeated in this text by hand.
    return std::string(R"(Usage: crlscan [OPTION]... [FILE]...
Check each FILE byte by byte: report every byte outside printable ASCII (32-126)
that is not part of a line end, and every line end that breaks the policy.
With no FILE, or when FILE is -, read standard input; with -r and no FILE,
check '.'.

Check:
      --eol=POLICY         line ends: crlf (CR LF; default), lf, any (CR LF
                             or LF), or consistent (LF or CR LF, as the
                             file's first line end)
      --each-line-end      report each line end of a file whose every line
                             end is of the other style (default: one record)
  -a, --accept=LIST        accept these bytes anyway: comma-separated values,
                             each decimal (9), hexadecimal (0x09), a name (tab)
                             or a range (0x80-0xff)
  -F, --flag=CHARS         report these printable characters (as warnings)
      --charset=CHARSET    what bytes above 127 are: ascii (none allowed;
                             default), utf-8 (valid UTF-8 characters but the
                             C1 controls) or latin1 (0xa0-0xff)
      --no-git-attributes  ignore git's attributes; by default a file in a git
                             work tree gets its eol policy from them, and
                             binary or -text makes it binary
      --no-editorconfig    take no rules from .editorconfig files (by default
                             their end_of_line, charset, insert_final_newline
                             and indent_style = tab count where no option
                             says otherwise)

Files:
  -r, --recursive          descend into folders (symbolic links inside are
                             skipped; .git, .hg and .svn only when named)
      --include=GLOB       check only files whose base name matches GLOB
      --exclude=GLOB       skip files whose base name matches GLOB
      --exclude-dir=GLOB   skip folders whose base name matches GLOB
      --files0-from=F      check the NUL-separated names read from F (- for
                             standard input)
      --binary-files=TYPE  auto (default): skip files with a NUL in their first
                             8000 bytes when found by -r or --files0-from;
                             check: check every file; skip: skip them when
                             named too; a file binary by its git attributes
                             is skipped unless check, and never rewritten
  -v, --verbose            name each skipped file, and each rule a file takes
                             from git, on standard error

Output:
      --format=FORMAT      gnu (PATH:LINE:COLUMN: error: MESSAGE; default),
                             json (one object a line), crlfix (crlfix's report
                             texts), github (one GitHub Actions annotation a
                             file) or sarif (one SARIF 2.1.0 log for the run)
      --color[=WHEN]       colour gnu lines as gcc does: never (default),
                             always, or auto (WHEN left out: only on a
                             terminal, and not when NO_COLOR is set)
  -c, --count              print the number of faults of each file
  -l, --files-with-faults  print only the names of files with faults
  -Z, --null               end names with a NUL byte in -l and -c output
  -q, --quiet, --silent    print no faults; the exit status tells
  -H, --with-filename      print the name in -c and crlfix output, even for one
                             file
  -h, --no-filename        never print the name in -c and crlfix output (as in
                             grep; the help is --help)
      --label=NAME         the name shown for standard input
  -m, --max-count=N        stop reporting a file after N faults
      --stats              end with a summary line on standard error (printed
                             anyway when standard error is a terminal)

Repair:
      --fix[=POLICY]       rewrite each faulty file in place so that its line
                             ends follow POLICY: crlf, lf, any, consistent
                             (most of the file's line ends), or crlfix
                             (crlfix's repaired copy: every faulty byte
                             dropped), and name it on standard error; POLICY
                             is checked as --eol=POLICY (crlf for crlfix);
                             default: each file's own policy; standard input
                             is written repaired to standard output
      --fix-hard-links     also rewrite files that have several hard links

  -j, --jobs=N             check N files at a time (default: one per processor
                           this process may use)
      --help               display this help and exit
      --version            output version information and exit

Exit status is 0 if no fault was found, 1 if a fault was found (also when it
was repaired), and 2 if there was trouble (a file that cannot be read or
written, a bad option).
)") + manualPointer;
}

std::string versionText() {
    // CRLSCAN_VERSION has to be a macro that expands to a string literal: the compiler joins it
    // with its neighbours, and a number or a variable would not compile here.
    return "crlscan " CRLSCAN_VERSION "\n";
}

}  // namespace crlscan
