// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/rules/gitattributes.h"

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "crlscan/system/files.h"
#include "crlscan/system/process.h"
#include "crlscan/system/session.h"

namespace crlscan {

namespace {

// git buffers its answers on a pipe unless told to flush each one.
const std::vector<std::string> gitEnvironment = {"GIT_FLUSH=1"};

constexpr std::size_t readBlock = 16 * 1024;

// A work tree's gits, and the names waiting on each before another is started: git starts in a
// few milliseconds, in which it answers about a thousand names.
constexpr std::size_t maxProcesses = 4;
constexpr std::size_t busyProcess = 256;
// The times an asker gives its processor away, seeing whether its answer came, before it sleeps:
// git answers in tens of microseconds, and the asker then goes on without a wake-up.
constexpr int answerSpins = 200;

enum class Tri : std::uint8_t { Unspecified, Set, Unset, Value };

Tri stateOf(const std::string& info) {
    if (info == "unspecified") return Tri::Unspecified;
    if (info == "set") return Tri::Set;
    if (info == "unset") return Tri::Unset;
    return Tri::Value;
}

// git check-attr gives values, not the files they came from.
std::string noteFor(const char* name, const std::string& info) {
    switch (stateOf(info)) {
        case Tri::Set: return std::string(name) + " (git attribute)";
        case Tri::Unset: return '-' + std::string(name) + " (git attribute)";
        case Tri::Value: return std::string(name) + '=' + info + " (git attribute)";
        case Tri::Unspecified: break;
    }
    return {};
}

// A whole stream of a child, to its end.
std::string readAll(std::intptr_t stream) {
    std::string text;
    std::vector<std::uint8_t> buffer(readBlock);
    for (;;) {
        const ChildRead got = readFromChild(stream, buffer);
        if (got.failed || got.count == 0) return text;
        text.append(reinterpret_cast<const char*>(buffer.data()), got.count);
    }
}

struct Captured {
    SpawnOutcome outcome = SpawnOutcome::Failed;
    int status = -1;
    std::string output;
    std::string errors;
};

// A short git command run to its end. Its standard error is a few lines at most, so reading it
// after the output cannot hold git up.
Captured runCaptured(const std::vector<std::string>& arguments) {
    Spawned spawned = spawnProcess(arguments, gitEnvironment);
    Captured captured{spawned.outcome, -1, {}, spawned.error};
    if (spawned.outcome != SpawnOutcome::Started) return captured;
    closeChildStream(spawned.child.input);
    captured.output = readAll(spawned.child.output);
    captured.errors = readAll(spawned.child.errors);
    captured.status = waitForChild(spawned.child);
    return captured;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// git's reason in one line: its first line that says something, its own hint lines left out.
std::string gitReason(const std::string& errors) {
    for (std::string line : linesOf(errors)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) return line;
    }
    return "failed";
}

std::string troubleFor(const std::string& reason) {
    return "git: " + reason +
           "; to read its attributes, trust the repository with git's safe.directory, or check "
           "without them with --no-git-attributes";
}

// One name asked of a check-attr process, until its answer is read.
struct Question {
    GitAnswer answer;
    std::atomic<bool> answered{false};
    std::string error;
    std::condition_variable done;  // each asker woken alone, not every one waiting
};

// The names of one folder announced together, and who is told once they are all answered.
struct Announced {
    std::size_t left = 0;
    std::function<void()> answered;
};

// A name written to git, in the order written: its asker, or none yet when the walk announced it.
struct Slot {
    std::string name;
    Question* question = nullptr;
    std::shared_ptr<Announced> batch;
};

// Called with the state lock held: one more of the slot's batch is answered; what to call
// once the lock is let go, when that was the last.
std::function<void()> countAnswered(const Slot& slot) {
    if (!slot.batch || slot.batch->left == 0) return {};
    if (--slot.batch->left > 0) return {};
    return std::move(slot.batch->answered);
}

// One work tree's `git check-attr -z --stdin`: names are written by whichever worker asks, one
// name at a time on the pipe, or by the walk a folder at a time, and a reader thread hands each
// answer to the oldest slot: to its asker, or kept by name for the asker still to come.
struct CheckAttr {
    ChildProcess child;
    std::mutex writing;  // one name or one folder's names at a time, queued in the order written
    std::mutex state;
    std::deque<std::unique_ptr<Slot>> waiting;
    std::unordered_map<std::string, Slot*> unclaimed;     // announced, not asked, not answered
    std::unordered_map<std::string, GitAnswer> answered;  // announced and answered, not asked
    bool ended = false;
    std::string error;   // once ended: why
    std::string errors;  // git's standard error
    std::thread reader;
    std::thread errorReader;
};

// Ends every question left, and every one asked later, with `error`.
void endQuestions(CheckAttr& process, const std::string& error) {
    std::vector<std::function<void()>> toCall;
    {
        const std::lock_guard<std::mutex> guard(process.state);
        if (!process.ended) process.error = error;
        process.ended = true;
        for (const std::unique_ptr<Slot>& slot : process.waiting) {
            if (std::function<void()> call = countAnswered(*slot)) toCall.push_back(std::move(call));
            if (slot->question == nullptr) continue;
            slot->question->error = process.error;
            slot->question->answered = true;
            slot->question->done.notify_one();
        }
        process.waiting.clear();
        process.unclaimed.clear();
    }
    for (const std::function<void()>& call : toCall) call();
}

// git writes PATH NUL ATTRIBUTE NUL INFO NUL for each attribute asked, in the order asked.
void readAnswers(CheckAttr& process) {
    constexpr std::size_t fieldsPerName = 3 * gitAttributeNames.size();
    std::vector<std::uint8_t> buffer(readBlock);
    std::string field;
    std::size_t fieldIndex = 0;
    GitAnswer answer;
    for (;;) {
        const ChildRead got = readFromChild(process.child.output, buffer);
        if (got.failed || got.count == 0) break;
        for (std::size_t at = 0; at < got.count; ++at) {
            if (buffer[at] != 0) {
                field.push_back(static_cast<char>(buffer[at]));
                continue;
            }
            if (fieldIndex % 3 == 2) answer[fieldIndex / 3] = std::move(field);
            field.clear();
            if (++fieldIndex < fieldsPerName) continue;
            fieldIndex = 0;
            std::function<void()> allAnswered;
            std::unique_lock<std::mutex> guard(process.state);
            if (process.waiting.empty()) continue;  // more answers than names: nobody waits
            const std::unique_ptr<Slot> slot = std::move(process.waiting.front());
            process.waiting.pop_front();
            allAnswered = countAnswered(*slot);
            if (slot->question != nullptr) {
                slot->question->answer = std::move(answer);
                slot->question->answered = true;
                slot->question->done.notify_one();
            } else {
                if (const auto found = process.unclaimed.find(slot->name);
                    found != process.unclaimed.end() && found->second == slot.get()) {
                    process.unclaimed.erase(found);
                }
                process.answered[slot->name] = std::move(answer);
            }
            answer = {};
            guard.unlock();
            if (allAnswered) allAnswered();
        }
    }
    if (process.errorReader.joinable()) process.errorReader.join();
    endQuestions(process, troubleFor(gitReason(process.errors)));
}

std::unique_ptr<CheckAttr> startCheckAttr(const std::string& top, std::string& error) {
    std::vector<std::string> arguments = {"git", "-C", top, "check-attr", "-z", "--stdin"};
    arguments.insert(arguments.end(), gitAttributeNames.begin(), gitAttributeNames.end());
    Spawned spawned = spawnProcess(arguments, gitEnvironment);
    if (spawned.outcome != SpawnOutcome::Started) {
        error = troubleFor(spawned.error);
        return nullptr;
    }
    auto process = std::make_unique<CheckAttr>();
    process->child = spawned.child;
    CheckAttr* raw = process.get();
    process->errorReader = std::thread([raw] { raw->errors = readAll(raw->child.errors); });
    process->reader = std::thread([raw] { readAnswers(*raw); });
    return process;
}

// Takes an answer the walk's announcement already brought, or the slot it is on its way to.
enum class Claim : std::uint8_t { Answered, Waiting, NotAnnounced, Ended };

Claim claim(CheckAttr& process, const std::string& name, Question& question, std::string& error) {
    const std::lock_guard<std::mutex> guard(process.state);
    if (const auto found = process.answered.find(name); found != process.answered.end()) {
        question.answer = std::move(found->second);
        process.answered.erase(found);
        return Claim::Answered;
    }
    if (process.ended) {
        error = process.error;
        return Claim::Ended;
    }
    if (const auto found = process.unclaimed.find(name); found != process.unclaimed.end()) {
        found->second->question = &question;
        process.unclaimed.erase(found);
        return Claim::Waiting;
    }
    return Claim::NotAnnounced;
}

std::optional<GitAnswer> ask(CheckAttr& process, const std::string& name, std::string& error) {
    Question question;
    switch (claim(process, name, question, error)) {
        case Claim::Answered: return std::move(question.answer);
        case Claim::Ended: return std::nullopt;
        case Claim::Waiting: break;
        case Claim::NotAnnounced: {
            const std::lock_guard<std::mutex> writing(process.writing);
            {
                const std::lock_guard<std::mutex> guard(process.state);
                if (process.ended) {
                    error = process.error;
                    return std::nullopt;
                }
                process.waiting.push_back(std::make_unique<Slot>(Slot{name, &question, nullptr}));
            }
            std::string line = name;
            line.push_back('\0');
            // A failed write means git has gone; its reader then ends the question.
            (void)writeToChild(process.child, line);
        }
    }
    for (int spin = 0; spin < answerSpins && !question.answered.load(std::memory_order_acquire); ++spin)
        std::this_thread::yield();
    std::unique_lock<std::mutex> guard(process.state);
    question.done.wait(guard, [&] { return question.answered.load(std::memory_order_relaxed); });
    if (!question.error.empty()) {
        error = question.error;
        return std::nullopt;
    }
    return std::move(question.answer);
}

void finishCheckAttr(CheckAttr& process) {
    closeChildStream(process.child.input);
    if (process.reader.joinable()) process.reader.join();
    if (process.errorReader.joinable()) process.errorReader.join();
    (void)waitForChild(process.child);
}

// The check-attr processes of one work tree. git's work on a name takes a few microseconds, as
// long as checking a small file: one process would hold up the workers of a large tree. More
// are started while every one has many names waiting, up to maxProcesses; each folder's names
// go to one of them, the one with the fewest waiting.
struct WorkTree {
    std::string top;
    std::vector<std::unique_ptr<CheckAttr>> processes;
};

// Where a folder is: the check-attr of its work tree and its path there, in no work tree, or
// where git failed. `process` is the one its names went to when the walk announced them.
struct Place {
    WorkTree* tree = nullptr;
    CheckAttr* process = nullptr;
    std::string prefix;  // the folder's path from the top of its work tree, '/' ended
    std::string error;
};

#ifdef _WIN32
constexpr const char* separators = "/\\";
bool isAbsolute(const std::string& path) {
    return path.starts_with('/') || path.starts_with('\\') || (path.size() > 1 && path[1] == ':');
}
#else
constexpr const char* separators = "/";
bool isAbsolute(const std::string& path) {
    return path.starts_with('/');
}
#endif

// A path's folder and its last name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.find_last_of(separators);
    if (slash == std::string::npos) return {".", path};
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != "..";
}

// A .git that git would take for a repository: a file (a worktree's or a submodule's link to
// its repository) or a folder with a HEAD.
bool hasGitEntry(const std::string& folder) {
    switch (pathKind(folder + "/.git", Links::NotFollowed).kind) {
        case EntryKind::File: return true;
        case EntryKind::Directory:
            return pathKind(folder + "/.git/HEAD", Links::NotFollowed).kind == EntryKind::File;
        default: return false;
    }
}

// git opens a folder's .gitattributes without looking at what it is: a FIFO or a device there
// would hold git, and this run with it, for ever. Empty when the folder's is safe to read.
std::string unreadableAttributes(const std::string& folder) {
    const std::string path = folder + "/.gitattributes";
    if (pathKind(path, Links::NotFollowed).kind != EntryKind::Other) return {};
    return path +
           ": not a regular file, which git would wait on for ever; check without git attributes "
           "with --no-git-attributes";
}

}  // namespace

// The folder of the last file one worker asked about and its place: the next file of that folder
// is asked without the run's lock.
struct LastFolder {
    std::string folder;
    Place place;
    bool set = false;
};

struct GitAttributes {
    std::uint64_t generation = 0;
    std::mutex lock;
    bool gitMissing = false;
    bool gitStarted = false;  // git was found: gitMissing stays false
    bool outsideSeen = false;
    std::map<std::string, Place> folders;
    std::map<std::string, std::unique_ptr<WorkTree>> trees;  // by the top of the work tree
    // Owned here, not by the threads: a thread_local with a destructor is not safe to end with
    // its thread under MinGW-w64's emulated TLS.
    std::vector<std::unique_ptr<LastFolder>> lastFolders;
};

namespace {

// Whether the folder or one above it holds a .git: git failing there is trouble, not a folder
// outside every work tree.
bool underGitEntry(const std::string& folder) {
    std::string path = folder;
    if (!isAbsolute(path)) path = workingFolder() + '/' + path;
    for (;;) {
        if (hasGitEntry(path)) return true;
        const std::size_t slash = path.find_last_of(separators);
        if (slash == std::string::npos || path.size() <= 1) return false;
        path.resize(slash == 0 ? 1 : slash);
    }
}

// Whether git can be started, found out once.
bool gitFound(GitAttributes& git) {
    if (!git.gitMissing && !git.gitStarted) {
        git.gitMissing = runCaptured({"git", "--version"}).outcome == SpawnOutcome::NotFound;
        git.gitStarted = !git.gitMissing;
    }
    return !git.gitMissing;
}

Place askGit(GitAttributes& git, const std::string& folder) {
    const Captured found = runCaptured(
        {"git", "-C", folder, "rev-parse", "--is-inside-work-tree", "--show-prefix", "--show-toplevel"});
    if (found.outcome == SpawnOutcome::NotFound) {
        git.gitMissing = true;
        return {};
    }
    git.gitStarted = true;
    if (found.outcome != SpawnOutcome::Started) return {nullptr, nullptr, {}, troubleFor(found.errors)};
    const std::vector<std::string> lines = linesOf(found.output);
    // In a .git folder or a bare repository: no work tree, no attributes.
    if (!lines.empty() && lines[0] == "false") return {};
    if (found.status != 0 || lines.size() < 3 || lines[0] != "true") {
        if (!underGitEntry(folder)) return {};
        return {nullptr, nullptr, {}, troubleFor(gitReason(found.errors))};
    }
    const std::string& top = lines[2];
    // Each folder from the top of the work tree down to this one: git reads all their files.
    const std::string& prefix = lines[1];
    std::string down = top;
    for (std::size_t at = 0;;) {
        if (std::string error = unreadableAttributes(down); !error.empty())
            return {nullptr, nullptr, {}, error};
        if (at >= prefix.size()) break;
        std::size_t slash = prefix.find('/', at);
        if (slash == std::string::npos) slash = prefix.size();
        down += '/' + prefix.substr(at, slash - at);
        at = slash + 1;
    }
    auto& tree = git.trees[top];
    if (!tree) {
        std::string error;
        std::unique_ptr<CheckAttr> process = startCheckAttr(top, error);
        if (!process) return {nullptr, nullptr, {}, error};
        tree = std::make_unique<WorkTree>();
        tree->top = top;
        tree->processes.push_back(std::move(process));
    }
    return {tree.get(), nullptr, lines[1], {}};
}

// A folder inside one already placed, and holding no .git of its own, is in the same work
// tree: one git a work tree, not one a folder. Found going up from the folder, name by name,
// however deep it lies; each folder on the way is remembered, so that none is looked at twice.
Place placeOf(GitAttributes& git, const std::string& folder, const GitEntriesSeen* seen = nullptr) {
    std::vector<std::string> names;   // from the folder up to the one placed
    std::vector<std::string> levels;  // the folders those names are of
    std::string at = folder;
    Place place;
    for (;;) {
        if (const auto known = git.folders.find(at); known != git.folders.end()) {
            place = known->second;
            break;
        }
        auto [parent, name] = splitPath(at);
        if (git.gitMissing) break;
        // What the walk's listing showed of the folder itself spares looking again.
        const GitEntriesSeen* own = at == folder ? seen : nullptr;
        const auto gitEntry = [&] {
            if (own == nullptr || own->git == EntryKind::Directory) return hasGitEntry(at);
            return own->git == EntryKind::File;
        };
        if (plainName(name) && parent != at && !gitEntry()) {
            std::string error = own == nullptr || own->attributes == EntryKind::Other
                                    ? unreadableAttributes(at)
                                    : std::string();
            // Without git nobody reads it: whether that is known yet must not depend on which
            // folder was placed first.
            if (!error.empty() && !gitFound(git)) break;
            if (!error.empty()) {
                place = {nullptr, nullptr, {}, std::move(error)};
                git.folders[at] = place;
                break;
            }
            names.push_back(std::move(name));
            levels.push_back(std::move(at));
            at = std::move(parent);
            continue;
        }
        place = askGit(git, at);
        if (place.tree == nullptr && place.error.empty() && !git.gitMissing) git.outsideSeen = true;
        git.folders[at] = place;
        break;
    }
    if (!names.empty()) place.process = nullptr;  // a folder's own, once announced
    for (std::size_t level = names.size(); level-- > 0;) {
        if (place.tree != nullptr) place.prefix += names[level] + '/';
        git.folders[levels[level]] = place;
    }
    return place;
}

// With the run's lock held: the git of `tree` a folder's names go to, one more started while
// every one has many names waiting. A git that cannot be started leaves those there are.
CheckAttr* processFor(WorkTree& tree) {
    CheckAttr* least = nullptr;
    std::size_t fewest = 0;
    for (const std::unique_ptr<CheckAttr>& process : tree.processes) {
        std::size_t waiting = 0;
        {
            const std::lock_guard<std::mutex> guard(process->state);
            waiting = process->waiting.size();
        }
        if (least == nullptr || waiting < fewest) {
            least = process.get();
            fewest = waiting;
        }
    }
    if (fewest >= busyProcess && tree.processes.size() < maxProcesses) {
        std::string error;
        if (std::unique_ptr<CheckAttr> started = startCheckAttr(tree.top, error)) {
            tree.processes.push_back(std::move(started));
            least = tree.processes.back().get();
        }
    }
    return least;
}

}  // namespace

RuleHints hintsFromAnswer(const GitAnswer& answer) {
    RuleHints hints;
    const std::string& binary = answer[0];
    const std::string& text = answer[1];
    const std::string& eol = answer[2];
    const std::string& crlf = answer[3];
    const std::string& encoding = answer[4];
    for (std::size_t at = 0; at < answer.size(); ++at) {
        if (std::string note = noteFor(gitAttributeNames[at], answer[at]); !note.empty()) {
            hints.notes.push_back(std::move(note));
        }
    }
    // git reads the legacy crlf only where text says nothing: -crlf is -text, crlf=input is
    // eol=lf, crlf is text.
    // Both read alike: input is text with LF line ends, and a value git does not know says
    // nothing, so that text=foo leaves the word to crlf.
    std::string eolValue = stateOf(eol) == Tri::Value ? eol : std::string();
    Tri textState = stateOf(text);
    bool textAuto = textState == Tri::Value && text == "auto";
    const auto readInput = [&](const std::string& value) {
        if (value != "input") return Tri::Unspecified;
        if (eolValue.empty()) eolValue = "lf";
        return Tri::Set;
    };
    if (textState == Tri::Value && !textAuto) textState = readInput(text);
    if (textState == Tri::Unspecified) {
        textState = stateOf(crlf);
        textAuto = textState == Tri::Value && crlf == "auto";
        if (textState == Tri::Value && !textAuto) textState = readInput(crlf);
    }
    // The binary macro unsets text; a text set after it wins, as in git.
    const bool binaryAttribute = stateOf(binary) == Tri::Set && textState == Tri::Unspecified && !textAuto;
    // Adding a CR to a file git re-encodes (UTF-16 and the like) would corrupt it.
    const bool encoded = stateOf(encoding) != Tri::Unspecified && stateOf(encoding) != Tri::Unset;
    if (textState == Tri::Unset || binaryAttribute || encoded) {
        hints.binary = "git attribute";
        return hints;
    }
    if (eolValue == "lf") hints.eol = EolPolicy::Lf;
    if (eolValue == "crlf") hints.eol = EolPolicy::Crlf;
    // A set eol implies text; text=auto leaves binary to the content.
    hints.text = textState == Tri::Set || (hints.eol && !textAuto && textState == Tri::Unspecified);
    hints.normalised = (textState == Tri::Set || textAuto) && !hints.eol;
    return hints;
}

namespace {

std::atomic<std::uint64_t> generations{0};

// A worker's last folder for the run whose generation it names; plain data, so nothing is
// destroyed when the thread ends.
struct LastFolderSlot {
    std::uint64_t generation = 0;
    LastFolder* last = nullptr;
};
thread_local LastFolderSlot lastFolderSlot;

LastFolder& lastFolderOf(GitAttributes& git) {
    LastFolderSlot& slot = lastFolderSlot;
    if (slot.generation != git.generation || slot.last == nullptr) {
        const std::lock_guard<std::mutex> guard(git.lock);
        git.lastFolders.push_back(std::make_unique<LastFolder>());
        slot = {git.generation, git.lastFolders.back().get()};
    }
    return *slot.last;
}

}  // namespace

std::shared_ptr<GitAttributes> startGitAttributes() {
    auto git = std::make_shared<GitAttributes>();
    git->generation = ++generations;
    return git;
}

RuleHints gitHints(GitAttributes& git, const std::string& path) {
    const auto [folder, name] = splitPath(path);
    LastFolder& last = lastFolderOf(git);
    if (!last.set || last.folder != folder) {
        const std::lock_guard<std::mutex> guard(git.lock);
        last.place = placeOf(git, folder);
        // A folder the walk did not announce asks its work tree's first git.
        if (last.place.process == nullptr && last.place.tree != nullptr)
            last.place.process = last.place.tree->processes.front().get();
        last.folder = folder;
        last.set = true;
    }
    const Place& place = last.place;
    RuleHints hints;
    if (!place.error.empty()) {
        hints.error = place.error;
        return hints;
    }
    if (place.process == nullptr || !plainName(name)) return hints;
    std::string error;
    const std::optional<GitAnswer> answer = ask(*place.process, place.prefix + name, error);
    if (!answer) {
        hints.error = error;
        return hints;
    }
    return hintsFromAnswer(*answer);
}

bool announceToGit(GitAttributes& git, const std::string& prefix, const std::vector<std::string>& paths,
                   const GitEntriesSeen* seen, std::function<void()> answered) {
    // The folder as gitHints will find it from a file's path.
    const std::string folder = splitPath(prefix + "x").first;
    Place place;
    {
        const std::lock_guard<std::mutex> guard(git.lock);
        if (paths.empty()) {
            // Placed all the same, so that the folders below find it placed.
            if (!git.folders.contains(folder)) (void)placeOf(git, folder, seen);
            return false;
        }
        place = placeOf(git, folder, seen);
        if (place.tree == nullptr) return false;
        place.process = processFor(*place.tree);
        if (const auto known = git.folders.find(folder); known != git.folders.end())
            known->second.process = place.process;
    }
    CheckAttr& process = *place.process;
    std::string lines;
    auto batch = answered ? std::make_shared<Announced>() : nullptr;
    const std::lock_guard<std::mutex> writing(process.writing);
    {
        const std::lock_guard<std::mutex> guard(process.state);
        if (process.ended) return false;
        for (const std::string& path : paths) {
            const auto [inFolder, name] = splitPath(path);
            if (inFolder != folder || !plainName(name)) continue;
            const std::string asked = place.prefix + name;
            auto slot = std::make_unique<Slot>(Slot{asked, nullptr, batch});
            process.unclaimed[asked] = slot.get();
            process.waiting.push_back(std::move(slot));
            lines += asked;
            lines.push_back('\0');
        }
        if (lines.empty()) return false;
        // Counted before git can answer: the reader takes the state lock first.
        if (batch) {
            batch->left = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\0'));
            batch->answered = std::move(answered);
        }
    }
    // A failed write means git has gone; its reader then ends the questions, and calls back.
    (void)writeToChild(process.child, lines);
    return true;
}

std::vector<std::string> finishGitAttributes(GitAttributes& git) {
    const std::lock_guard<std::mutex> guard(git.lock);
    for (auto& [top, tree] : git.trees) {
        for (const std::unique_ptr<CheckAttr>& process : tree->processes) finishCheckAttr(*process);
    }
    git.trees.clear();
    std::vector<std::string> lines;
    if (git.gitMissing) lines.emplace_back("git not found: files checked without git attributes");
    if (git.outsideSeen)
        lines.emplace_back("some files are in no git work tree: checked without git attributes");
    return lines;
}

}  // namespace crlscan
