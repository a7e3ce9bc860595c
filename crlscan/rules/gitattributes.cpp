// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/rules/gitattributes.h"

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "crlscan/rules/threadshare.h"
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
// The names waiting on a git past which a folder's checks are better held back until all its
// names are answered; with fewer, git answers them before a worker that takes one waits long,
// and a wake-up per folder costs more than that wait.
constexpr std::size_t holdBackPast = 64;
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

// Where a name written to git stands: its answer read, or git ended first.
enum class Reply : int { Pending, Answered, Ended };

// Names written to one git at once, a folder's announced by the walk or one a worker asks
// alone, answered in the order written. Each answer is published on its own, so that its file's
// check need not wait for the rest, and read without a lock: once claimed, it is its asker's.
struct Batch {
    std::vector<std::string>
        names;  // as written: a folder's names in it, or one asked alone by its path in the work tree
    std::vector<std::size_t> byName;  // positions in `names`, in the names' byte order
    std::vector<GitAnswer> answers;
    std::unique_ptr<std::atomic<int>[]> replies;
    std::unique_ptr<std::atomic<bool>[]> claimed;
    std::atomic<std::size_t> unclaimed{0};
    std::string error;               // once a reply is Ended: why; written before it
    std::function<void()> answered;  // called once every name has its reply
};

std::shared_ptr<Batch> makeBatch(std::vector<std::string> names) {
    auto batch = std::make_shared<Batch>();
    const std::size_t count = names.size();
    batch->names = std::move(names);
    batch->answers.resize(count);
    batch->replies = std::make_unique<std::atomic<int>[]>(count);
    batch->claimed = std::make_unique<std::atomic<bool>[]>(count);
    batch->unclaimed = count;
    batch->byName.resize(count);
    for (std::size_t at = 0; at < count; ++at) batch->byName[at] = at;
    // The walk lists a folder in byte order: then there is nothing to sort.
    const auto before = [&names = batch->names](std::size_t a, std::size_t b) { return names[a] < names[b]; };
    if (!std::is_sorted(batch->byName.begin(), batch->byName.end(), before))
        std::stable_sort(batch->byName.begin(), batch->byName.end(), before);
    return batch;
}

// Where `name` was written in `batch`, trying `hint` first: a worker checks a folder's files in
// the order they were announced.
std::optional<std::size_t> positionOf(const Batch& batch, const std::string& name, std::size_t hint) {
    if (hint < batch.names.size() && batch.names[hint] == name) return hint;
    const auto found = std::lower_bound(
        batch.byName.begin(), batch.byName.end(), name,
        [&batch](std::size_t at, const std::string& wanted) { return batch.names[at] < wanted; });
    if (found == batch.byName.end() || batch.names[*found] != name) return std::nullopt;
    return *found;
}

// Waits for the reply at `at`: git answers in tens of microseconds, and the asker then goes on
// without a wake-up.
Reply awaitReply(const Batch& batch, std::size_t at) {
    std::atomic<int>& reply = batch.replies[at];
    for (int spin = 0; spin < answerSpins; ++spin) {
        if (reply.load(std::memory_order_acquire) != static_cast<int>(Reply::Pending)) break;
        std::this_thread::yield();
    }
    reply.wait(static_cast<int>(Reply::Pending), std::memory_order_acquire);
    return static_cast<Reply>(reply.load(std::memory_order_acquire));
}

void publish(Batch& batch, std::size_t at, Reply reply) {
    batch.replies[at].store(static_cast<int>(reply), std::memory_order_release);
    batch.replies[at].notify_all();
}

// One work tree's `git check-attr -z --stdin`: names are written a batch at a time by whichever
// thread asks, and a reader thread hands each answer to the next name of the oldest batch.
struct CheckAttr {
    ChildProcess child;
    std::mutex state;
    std::deque<std::shared_ptr<Batch>> queued;  // written or to be, not yet being answered
    std::string unwritten;                      // their names still to be written, in order
    bool writing = false;                       // a thread is writing: it writes those too
    std::atomic<std::size_t> waiting{0};        // names written and not answered
    bool ended = false;
    std::string error;   // once ended: why
    std::string errors;  // git's standard error
    std::thread reader;
    std::thread errorReader;
};

// Ends every name left, from `at` in `current` on, and every one asked later, with `error`.
void endQuestions(CheckAttr& process, const std::string& error, std::shared_ptr<Batch> current,
                  std::size_t at) {
    std::deque<std::shared_ptr<Batch>> left;
    {
        const std::lock_guard<std::mutex> guard(process.state);
        if (!process.ended) process.error = error;
        process.ended = true;
        left.swap(process.queued);
    }
    if (current) left.push_front(std::move(current));
    for (const std::shared_ptr<Batch>& batch : left) {
        batch->error = process.error;
        for (; at < batch->names.size(); ++at) publish(*batch, at, Reply::Ended);
        at = 0;
        if (batch->answered) std::exchange(batch->answered, {})();
    }
    process.waiting = 0;
}

// git writes PATH NUL ATTRIBUTE NUL INFO NUL for each attribute asked, in the order asked.
void readAnswers(CheckAttr& process) {
    constexpr std::size_t fieldsPerName = 3 * gitAttributeNames.size();
    std::vector<std::uint8_t> buffer(readBlock);
    std::string field;
    std::size_t fieldIndex = 0;
    GitAnswer answer;
    std::shared_ptr<Batch> current;
    std::size_t next = 0;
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
            if (!current) {
                const std::lock_guard<std::mutex> guard(process.state);
                if (process.queued.empty()) continue;  // more answers than names: nobody waits
                current = std::move(process.queued.front());
                process.queued.pop_front();
                next = 0;
            }
            current->answers[next] = std::move(answer);
            answer = {};
            publish(*current, next, Reply::Answered);
            process.waiting.fetch_sub(1, std::memory_order_relaxed);
            if (++next < current->names.size()) continue;
            if (current->answered) std::exchange(current->answered, {})();
            current.reset();
        }
    }
    if (process.errorReader.joinable()) process.errorReader.join();
    endQuestions(process, troubleFor(gitReason(process.errors)), std::move(current), next);
}

// Queues the batch on `process` and writes its names after `prefix`; false when git has ended,
// and then each name is ended with git's reason, nobody called back. Whoever finds nobody
// writing writes what every thread has queued meanwhile, in the order queued: the others go on
// at once.
bool writeBatch(CheckAttr& process, const std::shared_ptr<Batch>& batch, const std::string& prefix) {
    std::string lines;
    for (const std::string& name : batch->names) {
        lines += prefix;
        lines += name;
        lines.push_back('\0');
    }
    std::unique_lock<std::mutex> guard(process.state);
    if (process.ended) {
        batch->error = process.error;
        batch->answered = {};
        for (std::size_t at = 0; at < batch->names.size(); ++at) publish(*batch, at, Reply::Ended);
        return false;
    }
    process.queued.push_back(batch);
    process.waiting.fetch_add(batch->names.size(), std::memory_order_relaxed);
    process.unwritten += lines;
    if (process.writing) return true;
    process.writing = true;
    while (!process.unwritten.empty()) {
        lines.clear();
        lines.swap(process.unwritten);
        guard.unlock();
        // A failed write means git has gone; its reader then ends the batches, and calls back.
        (void)writeToChild(process.child, lines);
        guard.lock();
    }
    process.writing = false;
    return true;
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

// One name asked alone, by its path from the top of the work tree.
std::optional<GitAnswer> ask(CheckAttr& process, const std::string& name, std::string& error) {
    const std::shared_ptr<Batch> batch = makeBatch({name});
    (void)writeBatch(process, batch, {});
    if (awaitReply(*batch, 0) == Reply::Ended) {
        error = batch->error;
        return std::nullopt;
    }
    return std::move(batch->answers[0]);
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
// go to one of them, the one with the fewest waiting. A process, once started, keeps its place
// to the run's end, so that the workers pick one without a lock.
struct WorkTree {
    std::string top;
    std::array<std::unique_ptr<CheckAttr>, maxProcesses> processes;
    std::atomic<std::size_t> started{0};
    std::mutex starting;
};

// Where a folder is: the check-attr of its work tree and its path there, in no work tree, or
// where git failed. `process` is the one its names went to when the walk announced them, and
// `announced` those names, with their answers as they come.
struct Place {
    WorkTree* tree = nullptr;
    CheckAttr* process = nullptr;
    std::string prefix;  // the folder's path from the top of its work tree, '/' ended
    std::string error;
    std::shared_ptr<Batch> announced;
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
    std::size_t next = 0;  // where the next file is likely to be in place.announced
    bool set = false;
};

// The folders placed, spread over shards by name: the workers of a large tree look theirs up and
// add them at once, each under a lock few others want at the same moment.
constexpr std::size_t folderShards = 64;
struct FolderShard {
    std::mutex lock;
    std::unordered_map<std::string, Place> places;
};

struct GitAttributes {
    std::mutex lock;  // held to place a folder that its parent does not: git asked, gits started
    bool gitMissing = false;
    bool gitStarted = false;  // git was found: gitMissing stays false
    bool gitRan = false;      // a git was started: the system runs the one PATH leads to
    ChildProcess unheard;     // a git started only to see that one starts, waited for at the end
    bool outsideSeen = false;
    std::array<FolderShard, folderShards> folders;
    std::map<std::string, std::unique_ptr<WorkTree>> trees;  // by the top of the work tree
    ThreadShares<LastFolder> lastFolders;
};

namespace {

FolderShard& shardOf(GitAttributes& git, const std::string& folder) {
    return git.folders[std::hash<std::string>{}(folder) % folderShards];
}

std::optional<Place> knownPlace(GitAttributes& git, const std::string& folder) {
    FolderShard& shard = shardOf(git, folder);
    const std::lock_guard<std::mutex> guard(shard.lock);
    if (const auto found = shard.places.find(folder); found != shard.places.end()) return found->second;
    return std::nullopt;
}

// A folder placed by two threads at once is placed alike by both: the first stays, with what was
// announced there.
void rememberPlace(GitAttributes& git, const std::string& folder, const Place& place) {
    FolderShard& shard = shardOf(git, folder);
    const std::lock_guard<std::mutex> guard(shard.lock);
    shard.places.try_emplace(folder, place);
}

// A folder's names announced: gitHints finds them there.
void rememberAnnounced(GitAttributes& git, const std::string& folder, const Place& place) {
    FolderShard& shard = shardOf(git, folder);
    const std::lock_guard<std::mutex> guard(shard.lock);
    shard.places.insert_or_assign(folder, place);
}

// Once every announced name is claimed the answers are let go, unless the folder was announced
// again since.
void forgetAnnounced(GitAttributes& git, const std::string& folder, const Batch* batch) {
    FolderShard& shard = shardOf(git, folder);
    const std::lock_guard<std::mutex> guard(shard.lock);
    if (const auto found = shard.places.find(folder);
        found != shard.places.end() && found->second.announced.get() == batch) {
        found->second.announced.reset();
    }
}

// Whether `holds` is true of the absolute `path` or of a folder above it.
template <typename Holds>
bool inOrAbove(std::string path, const Holds& holds) {
    for (;;) {
        if (holds(path)) return true;
        const std::size_t slash = path.find_last_of(separators);
        if (slash == std::string::npos || path.size() <= 1) return false;
        path.resize(slash == 0 ? 1 : slash);
    }
}

// Whether the folder or one above it holds a .git: git failing there is trouble, not a folder
// outside every work tree. Above as git sees it, from the real path: a `..` or a link in the name
// leads elsewhere.
bool underGitEntry(const std::string& folder) {
    std::string path = realPath(folder).value_or(folder);
    if (!isAbsolute(path)) path = workingFolder() + '/' + path;
    return inOrAbove(path, hasGitEntry);
}

// Whether git started in `folder` may find a repository: one its environment names, or a .git or
// a HEAD (a repository's own folder) in the folder or one above it, looked for as git looks,
// from the folder's real path up. Only a certain no spares starting git to hear it say so.
bool repositoryMayBeFound(const std::string& folder) {
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR"}) {
        if (std::getenv(name) != nullptr) return true;  // NOLINT(concurrency-mt-unsafe): never set here
    }
    const std::optional<std::string> real = realPath(folder);
    if (!real || !isAbsolute(*real)) return true;
    return inOrAbove(*real, [](const std::string& at) {
        const std::string names = at == "/" ? std::string() : at;
        return !pathKind(names + "/.git", Links::NotFollowed).absent ||
               !pathKind(names + "/HEAD", Links::NotFollowed).absent;
    });
}

// What starting the git PATH leads to said of it.
void noteStart(GitAttributes& git, SpawnOutcome outcome) {
    if (outcome == SpawnOutcome::NotFound) {
        git.gitMissing = true;
        return;
    }
    git.gitStarted = true;
    if (outcome == SpawnOutcome::Started) git.gitRan = true;
}

// Whether git can be started, found out once.
bool gitFound(GitAttributes& git) {
    if (!git.gitMissing && !git.gitStarted) noteStart(git, runCaptured({"git", "--version"}).outcome);
    return !git.gitMissing;
}

Place askGit(GitAttributes& git, const std::string& folder) {
    // Outside every repository git would only say so, in the milliseconds the walk waits for it.
    // Whether the git PATH leads to starts at all is known only by starting one, which the walk
    // need not wait for.
    if (!git.gitMissing && !repositoryMayBeFound(folder)) {
        if (!git.gitRan) {
            Spawned spawned = spawnProcess({"git", "--version"}, gitEnvironment);
            noteStart(git, spawned.outcome);
            if (spawned.outcome == SpawnOutcome::NotFound) return {};
            if (spawned.outcome != SpawnOutcome::Started)
                return {nullptr, nullptr, {}, troubleFor(spawned.error), {}};
            closeChildStream(spawned.child.input);
            closeChildStream(spawned.child.output);
            closeChildStream(spawned.child.errors);
            git.unheard = spawned.child;
        }
        return {};
    }
    const Captured found = runCaptured(
        {"git", "-C", folder, "rev-parse", "--is-inside-work-tree", "--show-prefix", "--show-toplevel"});
    noteStart(git, found.outcome);
    if (found.outcome == SpawnOutcome::NotFound) return {};
    if (found.outcome != SpawnOutcome::Started) return {nullptr, nullptr, {}, troubleFor(found.errors), {}};
    const std::vector<std::string> lines = linesOf(found.output);
    // In a .git folder or a bare repository: no work tree, no attributes.
    if (!lines.empty() && lines[0] == "false") return {};
    if (found.status != 0 || lines.size() < 3 || lines[0] != "true") {
        if (!underGitEntry(folder)) return {};
        return {nullptr, nullptr, {}, troubleFor(gitReason(found.errors)), {}};
    }
    const std::string& top = lines[2];
    // Each folder from the top of the work tree down to this one: git reads all their files.
    const std::string& prefix = lines[1];
    std::string down = top;
    for (std::size_t at = 0;;) {
        if (std::string error = unreadableAttributes(down); !error.empty())
            return {nullptr, nullptr, {}, error, {}};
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
        if (!process) return {nullptr, nullptr, {}, error, {}};
        tree = std::make_unique<WorkTree>();
        tree->top = top;
        tree->processes[0] = std::move(process);
        tree->started = 1;
    }
    return {tree.get(), nullptr, lines[1], {}, {}};
}

// A folder's place from its parent's, when the walk's listing showed no .git and nothing but a
// file (or none) for .gitattributes there: no lock but the shards', and no system call.
std::optional<Place> placedBelow(GitAttributes& git, const std::string& folder, const GitEntriesSeen* seen) {
    if (seen == nullptr || seen->git == EntryKind::File || seen->git == EntryKind::Directory ||
        seen->attributes == EntryKind::Other) {
        return std::nullopt;
    }
    auto [parent, name] = splitPath(folder);
    if (!plainName(name) || parent == folder) return std::nullopt;
    std::optional<Place> place = knownPlace(git, parent);
    if (!place) return std::nullopt;
    place->process = nullptr;
    place->announced.reset();
    if (place->tree != nullptr) place->prefix += name + '/';
    rememberPlace(git, folder, *place);
    return place;
}

// With the run's lock held. A folder inside one already placed, and holding no .git of its own,
// is in the same work tree: one git a work tree, not one a folder. Found going up from the
// folder, name by name, however deep it lies; each folder on the way is remembered, so that
// none is looked at twice.
Place placeOf(GitAttributes& git, const std::string& folder, const GitEntriesSeen* seen = nullptr) {
    std::vector<std::string> names;   // from the folder up to the one placed
    std::vector<std::string> levels;  // the folders those names are of
    std::string at = folder;
    Place place;
    for (;;) {
        if (std::optional<Place> known = knownPlace(git, at)) {
            place = std::move(*known);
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
                place = {nullptr, nullptr, {}, std::move(error), {}};
                rememberPlace(git, at, place);
                break;
            }
            names.push_back(std::move(name));
            levels.push_back(std::move(at));
            at = std::move(parent);
            continue;
        }
        place = askGit(git, at);
        if (place.tree == nullptr && place.error.empty() && !git.gitMissing) git.outsideSeen = true;
        rememberPlace(git, at, place);
        break;
    }
    if (!names.empty()) {
        place.process = nullptr;  // a folder's own, once announced
        place.announced.reset();
    }
    for (std::size_t level = names.size(); level-- > 0;) {
        if (place.tree != nullptr) place.prefix += names[level] + '/';
        rememberPlace(git, levels[level], place);
    }
    return place;
}

// The git of `tree` a folder's names go to, one more started while every one has many names
// waiting. A git that cannot be started leaves those there are; a thread that finds another
// starting one goes on with those there are.
CheckAttr* processFor(WorkTree& tree) {
    CheckAttr* least = nullptr;
    std::size_t fewest = 0;
    const std::size_t started = tree.started.load(std::memory_order_acquire);
    for (std::size_t at = 0; at < started; ++at) {
        CheckAttr* process = tree.processes[at].get();
        const std::size_t waiting = process->waiting.load(std::memory_order_relaxed);
        if (least == nullptr || waiting < fewest) {
            least = process;
            fewest = waiting;
        }
    }
    if (fewest < busyProcess || started >= maxProcesses) return least;
    const std::unique_lock<std::mutex> starting(tree.starting, std::try_to_lock);
    if (!starting.owns_lock() || tree.started.load(std::memory_order_relaxed) != started) return least;
    std::string error;
    if (std::unique_ptr<CheckAttr> process = startCheckAttr(tree.top, error)) {
        least = process.get();
        tree.processes[started] = std::move(process);
        tree.started.store(started + 1, std::memory_order_release);
    }
    return least;
}

// The place of `folder`, found with the run's lock only when neither it nor its parent is placed.
Place findPlace(GitAttributes& git, const std::string& folder, const GitEntriesSeen* seen) {
    if (std::optional<Place> known = knownPlace(git, folder)) return std::move(*known);
    if (std::optional<Place> below = placedBelow(git, folder, seen)) return std::move(*below);
    const std::lock_guard<std::mutex> guard(git.lock);
    return placeOf(git, folder, seen);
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

std::shared_ptr<GitAttributes> startGitAttributes() {
    return std::make_shared<GitAttributes>();
}

namespace {

// The answer for `name` from what the walk announced of its folder, claimed once: a second asker
// asks git again. Nothing when it was not announced there.
std::optional<RuleHints> claimAnnounced(GitAttributes& git, LastFolder& last, const std::string& name) {
    const std::shared_ptr<Batch>& batch = last.place.announced;
    if (!batch) return std::nullopt;
    const std::optional<std::size_t> at = positionOf(*batch, name, last.next);
    if (!at || batch->claimed[*at].exchange(true, std::memory_order_acq_rel)) return std::nullopt;
    last.next = *at + 1;
    RuleHints hints;
    if (awaitReply(*batch, *at) == Reply::Ended) {
        hints.error = batch->error;
    } else {
        hints = hintsFromAnswer(batch->answers[*at]);
        batch->answers[*at] = {};
    }
    if (batch->unclaimed.fetch_sub(1, std::memory_order_acq_rel) == 1)
        forgetAnnounced(git, last.folder, batch.get());
    return hints;
}

}  // namespace

RuleHints gitHints(GitAttributes& git, const std::string& path) {
    const auto [folder, name] = splitPath(path);
    LastFolder& last = threadShare(git.lastFolders);
    if (!last.set || last.folder != folder) {
        last.place = findPlace(git, folder, nullptr);
        // A folder the walk did not announce asks its work tree's first git.
        if (last.place.process == nullptr && last.place.tree != nullptr)
            last.place.process = last.place.tree->processes.front().get();
        last.folder = folder;
        last.next = 0;
        last.set = true;
    }
    const Place& place = last.place;
    RuleHints hints;
    if (!place.error.empty()) {
        hints.error = place.error;
        return hints;
    }
    if (place.process == nullptr || !plainName(name)) return hints;
    if (std::optional<RuleHints> claimed = claimAnnounced(git, last, name)) return std::move(*claimed);
    // Announced since this worker placed the folder, or again.
    if (std::optional<Place> now = knownPlace(git, folder); now && now->announced != place.announced) {
        last.place.announced = std::move(now->announced);
        last.next = 0;
        if (std::optional<RuleHints> claimed = claimAnnounced(git, last, name)) return std::move(*claimed);
    }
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
    // Placed all the same when it has no files, so that the folders below find it placed.
    Place place = findPlace(git, folder, seen);
    if (paths.empty() || place.tree == nullptr) return false;
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const std::string& path : paths) {
        auto [inFolder, name] = splitPath(path);
        if (inFolder == folder && plainName(name)) names.push_back(std::move(name));
    }
    if (names.empty()) return false;
    place.process = processFor(*place.tree);
    const std::shared_ptr<Batch> batch = makeBatch(std::move(names));
    const bool holdBack = answered && place.process->waiting.load(std::memory_order_relaxed) >= holdBackPast;
    if (holdBack) batch->answered = std::move(answered);
    place.announced = batch;
    rememberAnnounced(git, folder, place);
    return writeBatch(*place.process, batch, place.prefix) && holdBack;
}

std::vector<std::string> finishGitAttributes(GitAttributes& git) {
    const std::lock_guard<std::mutex> guard(git.lock);
    for (auto& [top, tree] : git.trees) {
        for (std::size_t at = 0; at < tree->started; ++at) finishCheckAttr(*tree->processes[at]);
    }
    git.trees.clear();
    if (git.unheard.process != -1) waitForChild(git.unheard);
    std::vector<std::string> lines;
    if (git.gitMissing) lines.emplace_back("git not found: files checked without git attributes");
    if (git.outsideSeen)
        lines.emplace_back("some files are in no git work tree: checked without git attributes");
    return lines;
}

}  // namespace crlscan
