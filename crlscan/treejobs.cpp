// SPDX-License-Identifier: BSD-2-Clause
// The order: each folder listed becomes a node whose slots are its entries in byte order (a
// file's output, or the node of a folder below), under one node for what the walk names. A
// cursor goes through the nodes depth first, writes each file's output once it is in and frees
// what it has passed. The work is tasks, list one folder or check up to chunkFiles files side by
// side in one folder, kept in walk order and taken earliest first, so that the cursor's own work
// is done first and the cursor rarely waits. The lock is taken once per task and per hand-over
// of a task's files, never once per file found. The worker that lists a folder holding no folder
// and no more files than one check task takes checks them itself, unless they wait for git's
// answers, and hands both in under one hold of the lock. It lists no folder below it: a worker
// that did, to spare holds of the lock, held the cursor up while it went on, and a run slowed
// to twice its time whenever another program took a share of one core.
//
// Bounds: output held for its turn (heldLimit); slots made and not written (slotLimit, passed by
// at most one listing); folders kept open for the tasks queued in them (folderLimit; besides, each
// descent's own, and two per worker at work). Queued tasks hold no folder: a node keeps its
// folder while tasks wait on it, and past the limit the shallowest are let go and opened again when a task
// needs one, down from the nearest open one above, each checked to be the folder listed (a deep tree has a
// task waiting on every level). The walk names no further folder while the folders held are at the limit. At
// a bound workers check files before they list more folders, and list only the folder the cursor stands at. A
// worker whose finished file may not be held, or whose file's output outgrows flushSize, waits for that
// file's turn; meanwhile it does the task the cursor stands at if nobody has taken it. That task never waits
// (each of its files is at its turn when handed over), so whenever every worker waits, one of them moves the
// cursor on. A worker hands its own folder in before it waits for a file in it: no worker waits on the
// cursor while the cursor waits on it.
//
// Rules: git is told of a folder's files as it is listed, with what the listing showed of .git
// and .gitattributes. While git has many names to answer before them, the folder's checks are
// held back until git has answered for them all (git always answers, or ends), so that no worker
// waits behind that backlog; otherwise each check waits for its own answer. What the listings
// showed of .editorconfig files goes with each file, so that EditorConfig looks only where one is.
#include "crlscan/treejobs.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "crlscan/system/files.h"
#include "crlscan/system/processors.h"
#include "crlscan/system/spin.h"
#include "crlscan/walk/ahead.h"

namespace crlscan {

namespace {

struct Node;
struct Task;

struct EarlierFirst {
    bool operator()(const Task* a, const Task* b) const;
};

// Queued tasks, earliest in the walk first.
using TaskQueue = std::set<Task*, EarlierFirst>;

// What a file prints, held for its turn: apart from its slot, which the cursor passes over
// with every file, so that a slot stays small.
struct HeldOutput {
    std::string out;
    std::string err;
    std::function<void()> inTurn;
};

struct Slot {
    std::unique_ptr<Node> child;         // a folder's entries
    std::unique_ptr<HeldOutput> output;  // a file's, when it prints anything
    Task* queued = nullptr;              // the first file of a check task nobody has taken yet: the task
    bool done = false;                   // a file's output is in
};

struct Node {
    Node* parent = nullptr;
    std::uint32_t place = 0;  // its slot in the parent
    std::deque<Slot> slots;   // those not written yet
    std::size_t base = 0;     // how many were written before slots.front()
    bool complete = false;    // every slot is made
    Task* listing = nullptr;  // its listing while nobody has taken it
    // Its files' checks, held back until git has answered for them all: a worker that took one
    // sooner would wait for each answer.
    std::vector<std::unique_ptr<Task>> parked;
    bool rulesReady = false;  // git has answered for its files
    // Its folder, once listed: kept open while queued tasks need it (`pending`), and let go
    // when too many are; then opened again from the nearest open one above, as `name` there,
    // checked to be the one listed. A descent's own is kept until the node is passed.
    Folder folder;
    std::string name;
    FileIdentity identity;
    std::size_t depth = 0;
    std::size_t pending = 0;
    bool descent = false;
    bool troubled = false;  // it could not be opened again, and said so
};

enum class TaskKind : std::uint8_t { List, Check };

struct Task {
    TaskKind kind = TaskKind::Check;
    std::vector<std::uint32_t> key;  // its place in the walk: slot numbers from the top down
    Node* node = nullptr;
    std::size_t first = 0;        // Check: the slot of items.front()
    std::vector<WorkItem> items;  // Check
    Descent folder;               // List: its path and prefix, and the folder when open, or
    Folder parent;                // to be opened as `name` in `parent`
    std::string name;
    std::shared_ptr<const FolderFacts> above;  // List: what was seen of the folders above
    TaskQueue::iterator queuedAt;              // while queued: taken out without comparing keys
};

bool EarlierFirst::operator()(const Task* a, const Task* b) const {
    return a->key < b->key;
}

struct Tree {
    const Walk* walk = nullptr;
    std::mutex lock;
    std::condition_variable workAdded;  // for idle workers: a task was queued, or the run is over
    std::condition_variable turnMoved;  // the cursor moved, a task ended, or the run is over
    int idle = 0;
    int turnWaiters = 0;
    TaskQueue checks;
    TaskQueue lists;
    Node top;
    Node* at = &top;  // the cursor's node; its next slot is slots.front()
    std::size_t heldBytes = 0;
    std::size_t slots = 0;  // made and not written
    std::size_t slotLimit = 0;
    std::size_t folderLimit = 0;
    std::size_t reopenedKept = 1;  // of the folders opened again on the way down, the deepest kept
    std::atomic<std::size_t> openFolders{0};
    std::set<std::pair<std::size_t, Node*>> keptOpen;  // by depth: the nodes' folders, descents' aside
    std::atomic<std::size_t> queued{0};                // checks.size() + lists.size(), read without the lock
    std::atomic<bool> over{false};                     // finished, read without the lock
    bool finished = false;
    std::string writeError;
    std::atomic<bool> stopped{false};  // writeError is set: read without the lock
    // What the cursor passed, freed by a worker once it lets go of the lock: thousands of frees
    // that the other workers would wait for. Folders are let go at once: a bound waits for them.
    std::vector<std::unique_ptr<Node>> passedNodes;
    std::vector<std::unique_ptr<HeldOutput>> passedOutputs;
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() {
        for (const Task* task : checks) delete task;  // NOLINT: owned while queued
        for (const Task* task : lists) delete task;   // NOLINT
    }
};

bool atTurn(const Tree& tree, const Node& node, std::size_t slot) {
    return tree.at == &node && node.base == slot;
}

void writeHeld(Tree& tree, std::string& out, std::string& err) {
    writeInOrder(tree.writeError, out, err);
    if (!tree.writeError.empty()) tree.stopped.store(true, std::memory_order_release);
}

// Called with the lock held: moves the cursor over every slot whose output is in, writing it.
void advance(Tree& tree) {
    Node* node = tree.at;
    bool moved = false;
    for (;;) {
        if (node->slots.empty()) {
            if (!node->complete) break;
            Node* parent = node->parent;
            if (parent == nullptr) {
                tree.finished = true;
                tree.over.store(true, std::memory_order_relaxed);
                break;
            }
            std::unique_ptr<Node>& passed = parent->slots.front().child;
            passed->folder.reset();  // a descent's own: a bound may wait for it
            tree.passedNodes.push_back(std::move(passed));
            parent->slots.pop_front();
            ++parent->base;
            --tree.slots;
            node = parent;
            moved = true;
            continue;
        }
        Slot& front = node->slots.front();
        if (front.child) {
            node = front.child.get();
            continue;
        }
        if (!front.done) break;
        if (HeldOutput* held = front.output.get()) {
            tree.heldBytes -= held->out.size() + held->err.size();
            writeHeld(tree, held->out, held->err);
            if (held->inTurn) held->inTurn();
            tree.passedOutputs.push_back(std::move(front.output));
        }
        node->slots.pop_front();
        ++node->base;
        --tree.slots;
        moved = true;
    }
    tree.at = node;
    if (tree.finished) {
        tree.workAdded.notify_all();
        tree.turnMoved.notify_all();
    } else if (moved && tree.turnWaiters > 0) {
        tree.turnMoved.notify_all();
    }
}

// The task the cursor waits for, when nobody has taken it yet.
Task* cursorTask(const Tree& tree) {
    const Node& node = *tree.at;
    if (node.slots.empty()) return node.complete ? nullptr : node.listing;
    const Slot& front = node.slots.front();
    return front.child ? nullptr : front.queued;
}

// The node whose folder `task` works in: a check's own, a listing's parent; none for names
// given, for a descent, which holds its folder itself, and for why a folder could not be
// listed, alone in its task (the folder may never open).
Node* folderNeeded(const Tree& tree, const Task& task) {
    if (task.kind == TaskKind::Check)
        return task.node == &tree.top || !task.items.front().error.empty() ? nullptr : task.node;
    return task.folder.folder ? nullptr : task.node->parent;
}

// Called with the lock held.
void letGo(Tree& tree, Node& node) {
    if (!node.folder || node.descent) return;
    tree.keptOpen.erase({node.depth, &node});
    node.folder.reset();
}

// Called with the lock held: the shallowest folders are let go first, those needed last.
void limitKeptOpen(Tree& tree) {
    while (tree.keptOpen.size() > tree.folderLimit) letGo(tree, *tree.keptOpen.begin()->second);
}

void keep(Tree& tree, Node& node, Folder folder) {
    node.folder = std::move(folder);
    if (!node.descent) tree.keptOpen.insert({node.depth, &node});
}

void unqueue(Tree& tree, Task* task) {
    tree.queued.fetch_sub(1, std::memory_order_relaxed);
    if (task->kind == TaskKind::Check) {
        tree.checks.erase(task->queuedAt);
        task->node->slots[task->first - task->node->base].queued = nullptr;
    } else {
        tree.lists.erase(task->queuedAt);
        task->node->listing = nullptr;
    }
}

// The last task a listing queued, of each kind: the next goes right after it, since nothing
// else queued lies between a folder's tasks when the folder goes in, and is placed with two
// comparisons of keys. Checks held back and queued later may have the tasks of folders below
// between them; the hint is then wrong, which costs only a search from the root.
struct QueuedLast {
    std::optional<TaskQueue::iterator> check;
    std::optional<TaskQueue::iterator> list;
};

TaskQueue::iterator insertAfter(TaskQueue& tasks, Task* task, std::optional<TaskQueue::iterator>& last) {
    last = last ? tasks.insert(std::next(*last), task) : tasks.insert(task).first;
    return *last;
}

// `waitingAlready`: the task was counted among those waiting on its folder when it was held back.
void queue(Tree& tree, std::unique_ptr<Task> owned, QueuedLast& last, bool waitingAlready = false) {
    Task* task = owned.release();
    if (Node* needs = folderNeeded(tree, *task); needs != nullptr && !waitingAlready) ++needs->pending;
    tree.queued.fetch_add(1, std::memory_order_relaxed);
    if (task->kind == TaskKind::Check) {
        task->node->slots[task->first - task->node->base].queued = task;
        task->queuedAt = insertAfter(tree.checks, task, last.check);
    } else {
        task->node->listing = task;
        task->queuedAt = insertAfter(tree.lists, task, last.list);
    }
    if (tree.idle > 0) tree.workAdded.notify_one();
}

bool tight(const Tree& tree) {
    return tree.slots >= tree.slotLimit ||
           tree.openFolders.load(std::memory_order_relaxed) >= tree.folderLimit;
}

// Called with the lock held; lets go of it for up to 50 microseconds while no task is queued.
// Whether one came, or the run ended.
bool spinForTask(Tree& tree, std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    bool came = false;
    for (unsigned round = 1; !came; ++round) {
        came = tree.queued.load(std::memory_order_relaxed) > 0 || tree.over.load(std::memory_order_relaxed);
        if (!came && round % 64 == 0 && std::chrono::steady_clock::now() > until) break;
        pauseBriefly();
    }
    guard.lock();
    return came;
}

// Called with the lock held: the next task, waited for; null once the run is over. Earliest in
// the walk first; at a bound, files before folders, and no folder but the cursor's.
Task* takeTask(Tree& tree, std::unique_lock<std::mutex>& guard) {
    bool spun = false;
    for (;;) {
        if (tree.finished) return nullptr;
        const bool atBound = tight(tree);
        Task* task = nullptr;
        const bool checkFirst =
            !tree.checks.empty() &&
            (atBound || tree.lists.empty() || EarlierFirst{}(*tree.checks.begin(), *tree.lists.begin()));
        if (checkFirst) {
            task = *tree.checks.begin();
        } else if (!tree.lists.empty()) {
            task = atBound ? cursorTask(tree) : *tree.lists.begin();
        }
        if (task != nullptr) {
            unqueue(tree, task);
            return task;
        }
        // Tasks come every few microseconds in a tree of small folders: waiting a moment costs
        // less than a sleep and a wake-up each time.
        if (!atBound && !spun) {
            spun = !spinForTask(tree, guard);
            continue;  // the lock was let go: look again before any sleep
        }
        spun = false;
        if (atBound && !tree.lists.empty()) {
            // What eases the bound comes with the cursor or the end of a task.
            ++tree.turnWaiters;
            tree.turnMoved.wait(guard);
            --tree.turnWaiters;
        } else {
            ++tree.idle;
            tree.workAdded.wait(guard);
            --tree.idle;
        }
    }
}

struct OwnListing;
struct TreeBatch;

// Called with the lock held: hands a worker's own listing in unless it is in already.
void handInOnce(Tree& tree, OwnListing& one);

// A task's records once it is handed in, and what the cursor passed: freed without the lock.
struct Spent {
    std::vector<std::unique_ptr<Task>> tasks;
    std::vector<std::unique_ptr<OwnListing>> listings;
    std::vector<std::unique_ptr<TreeBatch>> batches;
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::unique_ptr<HeldOutput>> outputs;
};

// One thread's share: its checker, another for the cursor's task done while a file of its own
// waits, its totals, and what it has yet to free.
struct Worker {
    Tree* tree = nullptr;
    const MakeScan* makeScan = nullptr;
    ScanItem scan;
    ScanItem spare;
    bool helping = false;
    JobsResult total;
    Spent spent;
};

// Called with the lock held, just before it is let go: what the cursor passed becomes the
// worker's to free.
void takePassed(Tree& tree, Spent& spent) {
    spent.nodes.swap(tree.passedNodes);
    spent.outputs.swap(tree.passedOutputs);
}

void freeSpent(Spent& spent) {
    spent.tasks.clear();
    spent.listings.clear();
    spent.batches.clear();
    spent.nodes.clear();
    spent.outputs.clear();
}

void runTask(Worker& worker, std::unique_ptr<Task> task, const ScanItem& scan,
             std::unique_lock<std::mutex>& guard);

// Called with the lock held: waits until `ready`, doing the cursor's task meanwhile when
// nobody has taken it.
template <typename Ready>
void awaitTurn(Worker& worker, std::unique_lock<std::mutex>& guard, const Ready& ready) {
    Tree& tree = *worker.tree;
    while (!ready()) {
        Task* task = worker.helping ? nullptr : cursorTask(tree);
        if (task != nullptr) {
            unqueue(tree, task);
            if (!worker.spare) {
                guard.unlock();
                worker.spare = (*worker.makeScan)();
                lockSoon(guard);
            }
            worker.helping = true;
            runTask(worker, std::unique_ptr<Task>(task), worker.spare, guard);
            worker.helping = false;
            continue;
        }
        ++tree.turnWaiters;
        tree.turnMoved.wait(guard);
        --tree.turnWaiters;
    }
}

// A check task's files and where their output goes.

struct TreeBatch final : WorkerBatch {
    Worker* worker = nullptr;
    Task* task = nullptr;
    std::vector<ItemOutput> outputs;  // made before the first check, so that none moves
    // Their output, put apart for its slot before the lock is taken to hand it over.
    std::vector<std::unique_ptr<HeldOutput>> held;
    std::size_t finished = 0;
    // A folder checked by the worker that listed it: its slots are handed in with its files'
    // output, or sooner when a file's output must go out in turn.
    OwnListing* listing = nullptr;
    TreeBatch(Worker& by, Task& files) : worker(&by), task(&files) {}
    void writeInTurn(ItemOutput& output) override;
    bool writeFailed() const override { return worker->tree->stopped.load(std::memory_order_acquire); }
};

// Without the lock: puts apart the output of the batch's files before `upTo`.
void putApart(TreeBatch& batch, std::size_t upTo) {
    batch.held.resize(batch.outputs.size());
    for (std::size_t n = batch.finished; n < upTo; ++n) {
        ItemOutput& output = batch.outputs[n];
        if (output.out.empty() && output.err.empty() && !output.inTurn) continue;
        batch.held[n] = std::make_unique<HeldOutput>(
            HeldOutput{std::move(output.out), std::move(output.err), std::move(output.inTurn)});
    }
}

// Called with the lock held: hands over the batch's files before `upTo`, put apart, in order,
// each once it may be held or is at its turn.
void handOver(TreeBatch& batch, std::size_t upTo, std::unique_lock<std::mutex>& guard) {
    Tree& tree = *batch.worker->tree;
    Node& node = *batch.task->node;
    for (; batch.finished < upTo; ++batch.finished) {
        std::unique_ptr<HeldOutput>& output = batch.held[batch.finished];
        const std::size_t slot = batch.task->first + batch.finished;
        const std::size_t size = output ? output->out.size() + output->err.size() : 0;
        awaitTurn(*batch.worker, guard,
                  [&] { return atTurn(tree, node, slot) || tree.heldBytes + size <= heldLimit; });
        Slot& place = node.slots[slot - node.base];
        place.output = std::move(output);
        place.done = true;
        tree.heldBytes += size;
        // The cursor moves only over the slot it stands at.
        if (atTurn(tree, node, slot)) advance(tree);
    }
}

void TreeBatch::writeInTurn(ItemOutput& output) {
    const auto index = static_cast<std::size_t>(&output - outputs.data());
    Tree& tree = *worker->tree;
    const Node& node = *task->node;
    putApart(*this, index);
    std::unique_lock guard(tree.lock, std::defer_lock);
    lockSoon(guard);
    if (listing != nullptr) handInOnce(tree, *listing);
    handOver(*this, index, guard);
    awaitTurn(*worker, guard, [&] { return atTurn(tree, node, task->first + index); });
    writeHeld(tree, output.out, output.err);
}

// Folders held open by tasks are counted while any task holds them.
Folder counted(Tree& tree, Folder folder) {
    tree.openFolders.fetch_add(1, std::memory_order_relaxed);
    const OpenFolder* open = folder.get();
    return {open, [&tree, held = std::move(folder)](const OpenFolder*) mutable {
                held.reset();
                tree.openFolders.fetch_sub(1, std::memory_order_relaxed);
            }};
}

// Called with the lock held, and holding it again on return: the folder of `node`, for a task
// taken that works in it and so no longer waits on it; opened again if it was let go. Null,
// with the reason, when it cannot be.
FolderOpen folderFor(Tree& tree, Node& node, std::unique_lock<std::mutex>& guard) {
    FolderOpen result;
    if (node.folder) {
        result.folder = node.folder;
    } else {
        std::vector<Node*> down;  // from the node up to below the nearest open one
        Node* at = &node;
        for (; !at->folder; at = at->parent) down.push_back(at);
        Folder above = at->folder;
        guard.unlock();
        // The deepest few on the way are kept, within the worker's own share of descriptors:
        // the next task is most often in the folder above (a deep tree walked back up).
        std::deque<std::pair<Node*, Folder>> opened;
        for (auto next = down.rbegin(); next != down.rend() && result.error.empty(); ++next) {
            FolderOpen one = openChildFolder(*above, (*next)->name);
            if (one.folder && one.folder->identity == (*next)->identity) {
                above = counted(tree, std::move(one.folder));
                opened.emplace_back(*next, above);
                if (opened.size() > tree.reopenedKept) opened.pop_front();
            } else {
                result.error = one.error.empty() ? "folder replaced during the walk" : one.error;
            }
        }
        lockSoon(guard);
        for (auto& [one, folder] : opened) {
            if (!one->folder && one->pending > (one == &node ? 1U : 0U)) keep(tree, *one, std::move(folder));
        }
        limitKeptOpen(tree);
        if (result.error.empty()) result.folder = std::move(above);
    }
    if (--node.pending == 0) letGo(tree, node);
    return result;
}

// The folder a path names a file or folder in: the path without its last name.
std::string folderPath(const std::string& path, const std::string& name) {
    return path.substr(0, path.size() - std::min(path.size(), name.size() + 1));
}

// What one folder's listing adds: its slots in order, the tasks to check its files, and a node
// and a listing task for each folder below.
struct Listed {
    std::deque<Slot> slots;
    std::vector<std::unique_ptr<Task>> tasks;  // their `first` counts from the folder's first slot
    std::vector<std::string> announced;
    Folder folder;  // the folder listed, for its node: git may be told of it
    GitEntriesSeen seen;
    bool seenKnown = true;  // `seen` says all there is
    bool placed = false;    // its slots and tasks know their places in the node
};

// Whether `name` is `lower` spelled with other cases, and not `lower` itself.
bool sameButForCase(const std::string& name, std::string_view lower) {
    return name.size() == lower.size() && name != lower &&
           std::equal(name.begin(), name.end(), lower.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

void addFile(Listed& listed, WorkItem item) {
    Task* last = listed.tasks.empty() ? nullptr : listed.tasks.back().get();
    const bool joins = last != nullptr && last->kind == TaskKind::Check &&
                       last->first + last->items.size() == listed.slots.size() &&
                       last->items.size() < chunkFiles;
    if (!joins) {
        auto task = std::make_unique<Task>();
        task->first = listed.slots.size();
        listed.tasks.push_back(std::move(task));
        last = listed.tasks.back().get();
    }
    last->items.push_back(std::move(item));
    listed.slots.emplace_back();
}

Listed listTask(Tree& tree, Task& task) {
    Listed listed;
    // Let go of on return whatever happens, before the task ends: a bound may wait for them.
    Folder folder = std::move(task.folder.folder);  // a descent's, counted when handed out
    const Folder parent = std::move(task.parent);
    if (tree.stopped.load(std::memory_order_acquire)) return listed;  // nothing more goes out
    const ScanOptions& options = *tree.walk->options;
    std::string error;
    if (!folder) {
        FolderOpen opened = openChildFolder(*parent, task.name);
        // A folder swapped for a link or a file since its parent was listed is not entered.
        if (!opened.folder && opened.error.empty()) return listed;
        error = opened.error;
        if (opened.folder) folder = counted(tree, std::move(opened.folder));
    }
    FolderListing listing;
    if (folder) {
        listing = sortedListing(*folder);
        if (error.empty()) error = listing.error;
    }
    if (!error.empty()) {
        addFile(listed, errorItem(task.folder.path, error));
        return listed;
    }
    listed.folder = folder;
    const std::string& prefix = task.folder.prefix;
    std::shared_ptr<FolderFacts> facts;
#ifdef _WIN32  // names there compare without case: those are looked up as before
    listed.seenKnown = false;
#else
    facts = std::make_shared<FolderFacts>();
    facts->above = std::move(task.above);
#endif
    for (FolderEntry& entry : listing.entries) {
        if (entry.name == ".git") listed.seen.git = entry.kind;
        if (entry.name == ".gitattributes") listed.seen.attributes = entry.kind;
        // In a folder that compares names without case (ext4's casefold, vfat) ".EditorConfig"
        // is the file the core opens: such a folder is looked at as before.
        if (sameButForCase(entry.name, ".git") || sameButForCase(entry.name, ".gitattributes"))
            listed.seenKnown = false;
        if (facts && (entry.name == ".editorconfig" || sameButForCase(entry.name, ".editorconfig")))
            facts->editorConfig = true;
    }
    for (FolderEntry& entry : listing.entries) {
        if (entry.kind == EntryKind::File || entry.kind == EntryKind::Other) {
            // A FIFO, socket or device is named with -v, never opened.
            if (!foundFileWanted(options, entry.name)) continue;
            WorkItem item;
            item.path = prefix + entry.name;
            item.shown = item.path;
            item.origin = Origin::Found;
            item.listedAs = entry.kind;
            item.facts = facts;
            if (entry.kind == EntryKind::File && tree.walk->announce) listed.announced.push_back(item.path);
            item.name = std::move(entry.name);
            addFile(listed, std::move(item));
        } else if (descendsInto(options, entry)) {
            auto below = std::make_unique<Task>();
            below->kind = TaskKind::List;
            below->first = listed.slots.size();
            below->folder.path = prefix + entry.name;
            below->folder.prefix = prefixFor(below->folder.path);
            below->name = entry.name;
            below->above = facts;
            listed.tasks.push_back(std::move(below));
            listed.slots.emplace_back().child = std::make_unique<Node>();
            listed.slots.back().child->name = std::move(entry.name);
        }
    }
    return listed;
}

std::vector<std::uint32_t> keyOf(const Node& node) {
    std::vector<std::uint32_t> key;
    for (const Node* at = &node; at->parent != nullptr; at = at->parent) key.push_back(at->place);
    std::reverse(key.begin(), key.end());
    return key;
}

// Where `listed`'s slots go in `node`, from `start` on: its tasks' keys and nodes, and the
// nodes below. Nothing it touches is seen by another worker before the listing is added: a
// node's own listing is worked out before the lock is taken.
void placeListed(Node& node, Listed& listed, std::size_t start) {
    const std::vector<std::uint32_t> key = keyOf(node);
    for (std::size_t n = 0; n < listed.slots.size(); ++n) {
        if (Node* child = listed.slots[n].child.get()) {
            child->parent = &node;
            child->place = static_cast<std::uint32_t>(start + n);
            child->depth = node.depth + 1;
        }
    }
    for (std::unique_ptr<Task>& task : listed.tasks) {
        task->key = key;
        task->key.push_back(static_cast<std::uint32_t>(start + task->first));
        task->node = task->kind == TaskKind::Check ? &node : listed.slots[task->first].child.get();
        task->first += start;
    }
    listed.placed = true;
}

// Called with the lock held: `listed` becomes the rest of `node`'s slots.
void addListed(Tree& tree, Node& node, Listed& listed, bool park) {
    if (!listed.placed) placeListed(node, listed, node.base + node.slots.size());
    tree.slots += listed.slots.size();
    if (node.slots.empty()) {
        node.slots = std::move(listed.slots);
    } else {
        for (Slot& slot : listed.slots) node.slots.push_back(std::move(slot));
    }
    QueuedLast last;
    for (std::unique_ptr<Task>& task : listed.tasks) {
        if (park && task->kind == TaskKind::Check) {
            if (Node* needs = folderNeeded(tree, *task)) ++needs->pending;  // it waits on the folder too
            node.parked.push_back(std::move(task));
        } else {
            queue(tree, std::move(task), last);
        }
    }
    if (tree.turnWaiters > 0) tree.turnMoved.notify_all();  // the cursor's task may be among them
}

// Called with the lock held: the node's checks held back are queued.
void unpark(Tree& tree, Node& node) {
    QueuedLast last;
    for (std::unique_ptr<Task>& task : node.parked) queue(tree, std::move(task), last, true);
    node.parked.clear();
    if (tree.turnWaiters > 0) tree.turnMoved.notify_all();
}

// Without the lock: checks the first `checked` of the task's files, each into its output.
void checkFiles(Worker& worker, Task& task, TreeBatch& batch, const ScanItem& scan, std::size_t checked) {
    batch.outputs.reserve(task.items.size());
    for (std::size_t n = 0; n < task.items.size(); ++n) batch.outputs.push_back({&batch, 0, {}, {}, {}});
    for (std::size_t n = 0; n < checked; ++n) {
        // After a failed write to standard output no file is started.
        if (!batch.writeFailed()) addResult(worker.total, scan(task.items[n], batch.outputs[n]));
    }
    task.items.clear();  // its folder let go
}

// The one check task of a folder listed that holds no folder to descend into, taken out of
// `listed` with its files in the folder listed; null for any other listing.
std::unique_ptr<Task> ownCheck(const Tree& tree, Listed& listed) {
    if (!listed.folder || listed.tasks.size() != 1 || listed.tasks.front()->kind != TaskKind::Check ||
        tree.stopped.load(std::memory_order_acquire))
        return nullptr;
    std::unique_ptr<Task> own = std::move(listed.tasks.front());
    listed.tasks.clear();
    for (WorkItem& item : own->items) item.folder = listed.folder;
    return own;
}

// A folder listed by a worker and handed in by it: its listing, whether its checks wait for
// git, and its files, checked by that worker when the folder holds no folder.
struct OwnListing {
    std::unique_ptr<Task> task;
    Listed listed;
    bool park = false;
    FileIdentity identity;
    std::unique_ptr<Task> own;
    std::unique_ptr<TreeBatch> batch;
    bool handedIn = false;
};

// Called with the lock held: the listing becomes its node's slots and tasks.
void handIn(Tree& tree, OwnListing& one) {
    Node& node = *one.task->node;
    addListed(tree, node, one.listed, one.park && !node.rulesReady);
    node.complete = true;
    if (one.listed.folder) {
        node.identity = one.listed.folder->identity;
        if (node.descent || node.pending > 0) keep(tree, node, std::move(one.listed.folder));
        one.listed.folder.reset();  // else let go now: a bound may wait for it
        limitKeptOpen(tree);
    } else if (one.own) {
        node.identity = one.identity;
    }
    if (tree.at == &node) advance(tree);  // else the cursor stands elsewhere
}

void handInOnce(Tree& tree, OwnListing& one) {
    if (one.handedIn) return;
    one.handedIn = true;
    handIn(tree, one);
}

// Without the lock: lists the folder of `one.task` (or says why it cannot be, once) and tells git
// of it. A folder with no folder in it and no more files than one task takes is kept to be
// checked by this worker (checkOwn): queued, its files would cost another hold of the lock.
void listOwn(Worker& worker, OwnListing& one, bool inFolder, const std::string& trouble) {
    Tree& tree = *worker.tree;
    Task& task = *one.task;
    Listed& listed = one.listed;
    if (inFolder) {
        listed = listTask(tree, task);
    } else if (!trouble.empty()) {
        addFile(listed, errorItem(folderPath(task.folder.path, task.name), trouble));
    }
    Node& node = *task.node;
    placeListed(node, listed, 0);  // its first listing: nobody else looks at it yet
    // git is told of the folder before its checks are queued; behind a backlog they wait for
    // all its answers, and the node stays until they are done. git may answer before the folder
    // is handed in: then rulesReady is set first, and its checks are queued at once.
    if (listed.folder && tree.walk->announce) {
        const GitEntriesSeen* seen = listed.seenKnown ? &listed.seen : nullptr;
        one.park = tree.walk->announce(task.folder.prefix, listed.announced, seen, [&tree, &node] {
            std::unique_lock later(tree.lock, std::defer_lock);
            lockSoon(later);
            node.rulesReady = true;
            unpark(tree, node);
        });
    }
    if (!one.park) one.own = ownCheck(tree, listed);
    if (!one.own) return;
    one.identity = listed.folder->identity;
    // Nothing queued needs it, and its files hold it while they are checked; a descent keeps its own.
    if (!node.descent) listed.folder.reset();
}

// Without the lock: checks the files of the folder listed when they are its own to check.
void checkOwn(Worker& worker, OwnListing& one, const ScanItem& scan) {
    if (!one.own) return;
    one.batch = std::make_unique<TreeBatch>(worker, *one.own);
    one.batch->listing = &one;
    checkFiles(worker, *one.own, *one.batch, scan, one.own->items.size());
    putApart(*one.batch, one.batch->outputs.size());
}

// Called with the lock held, and holding it again on return: does `task` without it, then hands
// in what it made.
void runTask(Worker& worker, std::unique_ptr<Task> task, const ScanItem& scan,
             std::unique_lock<std::mutex>& guard) {
    Tree& tree = *worker.tree;
    FolderOpen in;
    bool troubled = false;  // its folder could not be opened again: said once for the folder
    if (Node* needs = folderNeeded(tree, *task)) {
        in = folderFor(tree, *needs, guard);
        troubled = !in.folder && !needs->troubled;
        needs->troubled = needs->troubled || !in.folder;
    }
    const bool inFolder = in.folder || in.error.empty();
    takePassed(tree, worker.spent);
    guard.unlock();
    freeSpent(worker.spent);
    if (task->kind == TaskKind::Check) {
        auto owned = std::make_unique<TreeBatch>(worker, *task);
        TreeBatch& batch = *owned;
        std::size_t checked = task->items.size();
        if (in.folder) {
            for (WorkItem& item : task->items) item.folder = in.folder;
        } else if (!inFolder) {
            const WorkItem& first = task->items.front();
            task->items.front() = errorItem(folderPath(first.path, first.name), in.error);
            checked = troubled ? 1 : 0;
        }
        in.folder.reset();
        checkFiles(worker, *task, batch, scan, checked);
        putApart(batch, batch.outputs.size());
        lockSoon(guard);
        handOver(batch, batch.outputs.size(), guard);
        worker.spent.batches.push_back(std::move(owned));
        worker.spent.tasks.push_back(std::move(task));
    } else {
        task->parent = std::move(in.folder);
        auto owned = std::make_unique<OwnListing>();
        OwnListing& one = *owned;
        one.task = std::move(task);
        listOwn(worker, one, inFolder, troubled ? in.error : std::string());
        checkOwn(worker, one, scan);
        lockSoon(guard);
        handInOnce(tree, one);
        if (one.batch) handOver(*one.batch, one.batch->outputs.size(), guard);
        worker.spent.listings.push_back(std::move(owned));
    }
    // A folder let go may ease a bound.
    if (tree.turnWaiters > 0) tree.turnMoved.notify_all();
}

void work(Worker& worker) {
    if (!worker.scan) worker.scan = (*worker.makeScan)();
    Tree& tree = *worker.tree;
    std::unique_lock guard(tree.lock, std::defer_lock);
    lockSoon(guard);
    while (Task* task = takeTask(tree, guard))
        runTask(worker, std::unique_ptr<Task>(task), worker.scan, guard);
}

// The walk's names, in order, as the top node's slots: a file to check, or a folder to descend.
void handOutNames(Walk& walk, Tree& tree) {
    WorkItem item;
    std::optional<Descent> descent;
    const auto roomLeft = [&tree] {
        return !tight(tree) || tree.finished || tree.stopped.load(std::memory_order_acquire);
    };
    for (;;) {
        {
            // The next name may be a folder, opened as it is named: the walk waits for room
            // among the folders held open too, or a list of folders would open them all.
            std::unique_lock guard(tree.lock);
            while (!roomLeft()) {
                ++tree.turnWaiters;
                tree.turnMoved.wait(guard);
                --tree.turnWaiters;
            }
        }
        if (tree.stopped.load(std::memory_order_acquire) || !nextStep(walk, item, descent)) break;
        Listed listed;
        if (descent) {
            auto task = std::make_unique<Task>();
            task->kind = TaskKind::List;
            task->folder = std::move(*descent);
            task->folder.folder = counted(tree, std::move(task->folder.folder));
            listed.tasks.push_back(std::move(task));
            listed.slots.emplace_back().child = std::make_unique<Node>();
            listed.slots.back().child->descent = true;
        } else {
            addFile(listed, std::move(item));
        }
        const std::lock_guard guard(tree.lock);
        addListed(tree, tree.top, listed, false);
        advance(tree);
    }
    const std::lock_guard guard(tree.lock);
    tree.top.complete = true;
    advance(tree);
}

}  // namespace

JobsResult runTreeJobs(Walk& walk, unsigned jobs, const MakeScan& makeScan) {
    const Budget budget = descriptorBudget(jobs, openFileLimit());
    Tree tree;
    tree.walk = &walk;
    tree.slotLimit = std::max<std::size_t>(16384, 4 * chunkFiles * budget.workers);
    tree.folderLimit = std::max<std::size_t>(1, 2 * budget.foldersAhead + budget.queuedFolders);
    tree.reopenedKept = budget.chunkFolders;
    walk.descentsApart = true;
    std::vector<Worker> workers(budget.workers);
    for (Worker& worker : workers) {
        worker.tree = &tree;
        worker.makeScan = &makeScan;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers.size() - 1);
    for (std::size_t n = 1; n < workers.size(); ++n) threads.emplace_back(work, std::ref(workers[n]));
    handOutNames(walk, tree);
    work(workers[0]);
    for (std::thread& thread : threads) thread.join();
    JobsResult total;
    for (const Worker& worker : workers) addTotal(total, worker.total);
    total.writeError = tree.writeError;
    return total;
}

}  // namespace crlscan
