// SPDX-License-Identifier: BSD-2-Clause
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Serves as both user and group ID in dropPrivileges; being a number, it needs no look-up in the
// user database.
constexpr uid_t nobody = 65534;

// mkdtemp replaces the six X's in place, so `pattern` is the real path afterwards. The folder has
// mode 0700, so other users stay out until allowEveryone or reachableCopy widens it.
std::string makeFolder(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::map<std::string, std::string> collectFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // is_regular_file follows links, so a link to a file would count as one without the first
        // test.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[fs::relative(entry.path(), folder).string()] = bytes.str();
    }
    return files;
}

// Opens folders only. Files keep their modes, so the bits a test set through withMode still hold
// for the unprivileged program.
void allowEveryone(const std::string& folder) {
    chmod(folder.c_str(), 0777);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // chmod follows symbolic links; without the second test a link would change a folder
        // outside the run's own.
        if (entry.is_directory() && !entry.is_symlink()) chmod(entry.path().c_str(), 0777);
    }
}

// The child's set-up reports a failing step through this descriptor, which exec closes.
struct StartReport {
    int fd = -1;
};

// Crosses the pipe as raw bytes between two copies of the same process, so both sides agree on the
// layout. It is small enough for one write to carry it whole.
struct StartFailure {
    int error = 0;
    char step[60] = {};
};

[[noreturn]] void childFails(const StartReport& report, const char* step) {
    StartFailure failure;
    // Saved first, before another call can change errno.
    failure.error = errno;
    // At most 59 characters are copied into the zeroed array, so the text stays terminated.
    std::strncpy(failure.step, step, sizeof failure.step - 1);
    (void)!write(report.fd, &failure, sizeof failure);
    // exit would run the static destructors copied from the parent, and ~ReachableCopies would
    // delete the folder the parent still uses.
    _exit(127);
}

void dropPrivileges(const StartReport& report) {
    if (geteuid() != 0) return;  // already an ordinary user
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
        childFails(report, "dropping privileges");
    }
}

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe makePipe() {
    int fds[2];
    // Close-on-exec keeps these ends out of the program; the copies dup2 makes on 0 to 2 lack the
    // flag and survive. It also closes the report pipe at exec, which awaitStart takes as success.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return {fds[0], fds[1]};
}

// Resets the caller's variable, so a second call does nothing and pump's loop sees the stream as
// ended.
void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
int exitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Moves bytes between the parent's ends and the child until both output ends close.
struct Pump {
    int input = -1;   // to the child; -1 when done
    int output = -1;  // from the child (pipe or terminal master)
    int error = -1;
    bool terminal = false;
    // Wine's console takes the terminal out of canonical mode only once the program reads; keys
    // typed before that would be the terminal's line editing, not the program's input.
    bool typeInRawModeOnly = false;
    std::string pending;  // not yet written to `input`
    std::size_t written = 0;
    pid_t child = -1;
    // Set when finishTerminal has collected the exit status; launch then takes `status` instead of
    // waiting for the child a second time.
    bool reaped = false;
    int status = 0;
};

// A terminal never reports its end while the harness holds the slave: once the child has
// exited, whatever it wrote is drained and the master is done.
void finishTerminal(Pump& p, RunResult& result) {
    if (!p.terminal || p.output < 0 || p.reaped) return;
    // While the child runs, WNOHANG makes waitpid return 0, and pump goes on and asks again in its
    // next round.
    if (waitpid(p.child, &p.status, WNOHANG) != p.child) return;
    p.reaped = true;
    char chunk[65536];
    for (;;) {
        // A poll that doesn't wait comes before each read: with the slave still open, a read from
        // an empty terminal would block.
        pollfd fd{p.output, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0) break;
        const ssize_t got = read(p.output, chunk, sizeof chunk);
        if (got <= 0) break;
        result.out.append(chunk, static_cast<std::size_t>(got));
    }
    closeFd(p.output);
}

// Asking the master gives the terminal's current modes. A failing tcgetattr counts as not ready,
// so the keys wait for a later round.
bool readyForKeys(const Pump& p) {
    termios modes{};
    return !p.typeInRawModeOnly || (tcgetattr(p.output, &modes) == 0 && (modes.c_lflag & ICANON) == 0);
}

// `step` and `searchFrom` belong to pump and last from call to call, so each pair is typed once
// and in order.
void typeWhenShown(const RunRequest& request, const Pump& p, std::size_t& step, std::size_t& searchFrom,
                   const std::string& shown) {
    const int master = p.output;
    while (step < request.typed.size() && readyForKeys(p)) {
        const auto& [wait, keys] = request.typed[step];
        const std::size_t found = shown.find(wait, searchFrom);
        if (found == std::string::npos) return;
        // The next search starts behind this match, so equal prompts need separate appearances.
        // With two pairs waiting for "name", a match at 0 moves the search to 4, and the second
        // pair waits for another "name" from there on.
        searchFrom = found + wait.size();
        if (write(master, keys.data(), keys.size()) < 0) return;
        ++step;
    }
}

void pump(const RunRequest& request, Pump& p, RunResult& result, pid_t child) {
    // One deadline for the whole run; output arriving does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeoutSeconds);
    std::size_t step = 0;
    std::size_t searchFrom = 0;
    char chunk[65536];
    while (p.output >= 0 || p.error >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        // Points to the fields of `p`, so closing through an owner also marks that stream as done
        // in `p`.
        int* owners[3];
        const auto add = [&](int& fd, short events) {
            if (fd < 0) return;
            // The zeroed revents matter when poll is interrupted: the loop below then finds
            // nothing to handle.
            fds[count] = {fd, events, 0};
            owners[count++] = &fd;
        };
        add(p.output, POLLIN);
        add(p.error, POLLIN);
        if (p.input >= 0 && p.written < p.pending.size()) add(p.input, POLLOUT);
        if (std::chrono::steady_clock::now() > deadline) {
            // launch still waits for the killed child, so a timed-out run normally ends with
            // status 137 as well as this note.
            kill(child, SIGKILL);
            result.err += "\n[harness: timed out]\n";
            break;
        }
        // Wakes at least every 200 ms, because the deadline, a terminal child's exit and a switch
        // to raw mode bring no event on these descriptors.
        if (poll(fds, count, 200) < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            int& fd = *owners[i];
            if (fd == p.input) {
                const ssize_t put = write(fd, p.pending.data() + p.written,
                                          std::min<std::size_t>(p.pending.size() - p.written, 65536));
                if (put <= 0) {
                    closeFd(p.input);
                    continue;
                }
                p.written += static_cast<std::size_t>(put);
                // Closing the pipe is what shows the child the end of its input.
                if (p.written == p.pending.size()) closeFd(p.input);
                continue;
            }
            const ssize_t got = read(fd, chunk, sizeof chunk);
            // Zero is the end of a pipe; an error ends the stream in the same way.
            if (got <= 0) {
                closeFd(fd);
                continue;
            }
            std::string& into = (fd == p.error) ? result.err : result.out;
            into.append(chunk, static_cast<std::size_t>(got));
            // Searches all the output so far, so a text split over two reads is found too. With
            // the reading end closed, the program's later writes meet a broken pipe.
            if (fd == p.output && !request.stdoutReaderLeavesAfter.empty() &&
                result.out.find(request.stdoutReaderLeavesAfter) != std::string::npos) {
                closeFd(p.output);
            }
        }
        // Runs in every round, not just after new output, since the program may enter raw mode
        // without showing anything.
        if (p.terminal && p.output >= 0) typeWhenShown(request, p, step, searchFrom, result.out);
        if (p.input >= 0 && p.written == p.pending.size()) closeFd(p.input);
        finishTerminal(p, result);
    }
    // A timeout or a failing poll leaves the loop with ends still open; those already closed are
    // -1 and are skipped.
    closeFd(p.input);
    closeFd(p.output);
    closeFd(p.error);
}

void setUpTerminal(int slave) {
    termios modes{};
    tcgetattr(slave, &modes);
    // With OPOST on, the terminal would typically turn each LF the program writes into CR LF.
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // show the program's bytes untranslated
    tcsetattr(slave, TCSANOW, &modes);
}

}  // namespace

namespace {

// Copies of programs that an unprivileged child can reach: the checkout may lie below a folder
// that only its owner can enter (root's home is mode 0700).
struct ReachableCopies {
    std::string folder;
    std::map<std::string, std::string> copies;
    // Runs at the harness's normal exit, as the one object of this type is a static in
    // reachableCopy.
    ~ReachableCopies() {
        if (!folder.empty()) fs::remove_all(folder);
    }
};

}  // namespace

std::string reachableCopy(const std::string& program) {
    static ReachableCopies reachable;
    static std::mutex guard;
    const std::lock_guard lock(guard);
    if (reachable.folder.empty()) {
        reachable.folder = makeFolder("crlfix-bin");
        // makeFolder leaves mode 0700, which would shut out the very user the copies are for.
        chmod(reachable.folder.c_str(), 0755);
    }
    auto found = reachable.copies.find(program);
    if (found != reachable.copies.end()) return found->second;
    // The running number keeps programs of the same file name apart: /a/tool and /b/tool become
    // 0-tool and 1-tool.
    const std::string copy = reachable.folder + "/" + std::to_string(reachable.copies.size()) + "-" +
                             fs::path(program).filename().string();
    fs::copy_file(program, copy);
    chmod(copy.c_str(), 0755);
    // Recorded last: if copy_file throws, the map gains no entry for a copy that was not made.
    return reachable.copies[program] = copy;
}

std::string crlfixPath() {
    return CRLFIX_BINARY;
}

std::string probePath() {
    return PROBE_BINARY;
}

std::string nativeCrlfixPath() {
    return NATIVE_CRLFIX_BINARY;
}

std::string crlscanPath() {
    return CRLSCAN_BINARY;
}

std::string nativeCrlscanPath() {
    return NATIVE_CRLSCAN_BINARY;
}

bool runsUnderEmulator() {
    return !std::string_view(CRLFIX_EMULATOR).empty();
}

// More than one word in the result means an emulated start; runProgram relies on that.
std::vector<std::string> commandFor(const std::string& program) {
    // The emulator's words are joined with '|'. Every Windows program of the build runs under it.
    std::vector<std::string> words;
    // The native programs match none of these tests, so they start directly even in a build with
    // an emulator.
    const bool windowsProgram = program == crlfixPath() || program == probePath() ||
                                program == crlscanPath() || program.ends_with(".exe");
    if (!runsUnderEmulator() || !windowsProgram) return {program};
    std::string_view list = CRLFIX_EMULATOR;
    // For "a|bc", the first round takes "a" and removes two characters; the second finds no '|',
    // takes "bc" and removes the rest. The min keeps remove_prefix within the list when no
    // separator follows.
    for (std::size_t end = 0; !list.empty(); list.remove_prefix(std::min(end + 1, list.size()))) {
        end = std::min(list.find('|'), list.size());
        words.emplace_back(list.substr(0, end));
    }
    words.push_back(program);
    return words;
}

std::map<std::string, std::uint32_t> eventsByName(int watch) {
    std::map<std::string, std::uint32_t> events;
    // The records are read in place through inotify_event pointers, so the buffer needs that
    // type's alignment.
    alignas(inotify_event) char buffer[65536];
    ssize_t got = 0;
    // One read can return several records. The descriptor must be non-blocking: the loop ends when
    // a read finds nothing more.
    while ((got = read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // An event on the watched folder itself carries no name and is left out.
            if (event->len > 0) events[event->name] |= event->mask;
            // `len` counts the name with its padding, so this lands on the next record.
            at += sizeof(inotify_event) + event->len;
        }
    }
    return events;
}

std::string sourceFile(const std::string& name) {
    return readFile(std::string(CRLFIX_SOURCE_DIR) + "/" + name);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // A bare file name has an empty parent path, for which there is no folder to make.
    if (const fs::path folder = fs::path(path).parent_path(); !folder.empty()) fs::create_directories(folder);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) ADD_FAILURE() << "cannot write " << path;
}

std::string failureReport(const std::string& number, const std::string& label, const std::string& name,
                          const std::string& words) {
    return "\r\nrun-time error F" + number + ": " + label + "(" + name + ")\r\n- " + words + "\r\n";
}

std::string announcement(const std::string& name) {
    std::string padded = name;
    // Pads a short name with blanks to 50 bytes and cuts a longer one to its first 50.
    padded.resize(50, ' ');
    return "Checking File: " + padded;
}

// Each line takes eight bytes, six letters and CR LF: a size of 20 gives two lines, 16 bytes, and
// a size below 8 gives an empty string.
std::string crlfLines(std::size_t size, char letter) {
    std::string text;
    while (text.size() + 8 <= size) text += std::string(6, letter) + crlf;
    return text;
}

std::string makeRunFolder() {
    return makeFolder("crlfix-test");
}

RunFolder::~RunFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path, ignored);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::function<void(const std::string&)> withMode(std::vector<std::string> names, unsigned mode) {
    // Holds its own copies of the names and mode, as it runs later, when runProgram has written
    // the files.
    return [names = std::move(names), mode](const std::string& folder) {
        for (const std::string& name : names) {
            if (chmod((folder + "/" + name).c_str(), static_cast<mode_t>(mode)) != 0)
                ADD_FAILURE() << "cannot chmod " << name << ": " << std::strerror(errno);
        }
    };
}

namespace {

struct ChildEnds {
    Pipe in, out, err;
    std::string terminalName;  // empty without a pseudo-terminal
};

// Standard input, output and error as the request asks.
void setUpStandardDescriptors(const RunRequest& request, const ChildEnds& ends, const StartReport& report) {
    if (!ends.terminalName.empty()) {
        // In a new session without a controlling terminal, the slave opened next becomes the
        // child's controlling terminal.
        setsid();
        const int slave = open(ends.terminalName.c_str(), O_RDWR);
        if (slave < 0) childFails(report, "opening the terminal");
        // With terminalOutput alone, descriptor 0 is left to inputKind below.
        if (request.terminal) dup2(slave, 0);
        dup2(slave, 1);
        if (slave > 2) close(slave);
    }
    if (!request.terminal) {
        if (request.inputKind == InputKind::Bytes)
            dup2(ends.in.read, 0);
        else if (request.inputKind == InputKind::DevNull)
            dup2(open("/dev/null", O_RDONLY), 0);
        else
            close(0);
    }
    // With a terminal, descriptor 1 is already set, so stdoutPath has no effect.
    if (ends.terminalName.empty()) {
        if (!request.stdoutPath.empty()) {
            const int fd = open(request.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0) childFails(report, "opening standard output");
            dup2(fd, 1);
        } else {
            dup2(ends.out.write, 1);
        }
    }
    // Standard error goes to its pipe even with a terminal, so the two can be checked apart.
    dup2(ends.err.write, 2);
}

[[noreturn]] void startChild(const RunRequest& request, const std::string& folder, const ChildEnds& ends,
                             int reportFd, std::vector<char*>& argv) {
    // Out of the way of the descriptors the request sets up.
    const StartReport report{fcntl(reportFd, F_DUPFD_CLOEXEC, 100)};
    // Comes before the opens below, so that relative paths such as "in.txt" are found in the run's
    // folder.
    if (chdir(folder.c_str()) != 0) childFails(report, "chdir");
    setUpStandardDescriptors(request, ends, report);
    // Nothing of the harness's reaches the program.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // Must follow close_range, which would otherwise mark these descriptors for closing at exec as
    // well.
    for (const auto& [number, path] : request.readDescriptors) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) childFails(report, "opening a descriptor for reading");
        // If open already returned the wanted number, closing it here would lose it.
        if (fd != number) {
            dup2(fd, number);
            close(fd);
        }
    }
    for (const int number : request.closedDescriptors) close(number);
    if (request.fileSizeLimit) {
        const rlimit limit{static_cast<rlim_t>(*request.fileSizeLimit),
                           static_cast<rlim_t>(*request.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Comes after the opens, which therefore use the harness's own rights; the program's own opens
    // get those of nobody.
    if (request.unprivileged) dropPrivileges(report);
    // execv does no PATH search, so the first word must be a path. It returns only on failure.
    execv(argv[0], argv.data());
    childFails(report, "exec");
}

// Throws when the child reports a failing start; returns once it has reached exec.
void awaitStart(int reportFd, pid_t child, const std::string& program) {
    StartFailure failure;
    ssize_t got = 0;
    do {
        got = read(reportFd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(reportFd);
    // End of file without a report means that exec closed the last writing end. This needs launch
    // to have closed the parent's copy first, or the read would wait forever.
    if (got <= 0) return;
    // Collects the failed child, since launch passes the exception on without waiting for it.
    waitpid(child, nullptr, 0);
    throw std::runtime_error("could not start " + program + ": " + failure.step + ": " +
                             std::strerror(failure.error));
}

// One launch of `argv` in `folder`, up to the child's exit; the files are not collected.
RunResult launch(const RunRequest& request, const std::string& folder, std::vector<char*>& argv,
                 bool emulated) {
    ChildEnds ends{makePipe(), makePipe(), makePipe(), {}};
    Pipe report = makePipe();
    int master = -1;
    int terminalSlave = -1;
    if (request.terminal || request.terminalOutput) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        ends.terminalName = ptsname(master);
        // Set before the child starts, so that even bytes typed at once are echoed untranslated.
        const int slave = open(ends.terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) throw std::runtime_error("cannot open the terminal");
        setUpTerminal(slave);
        // Held open until the child is gone: a terminal without a slave would hang up on it.
        terminalSlave = slave;
    }

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) startChild(request, folder, ends, report.write, argv);

    // The parent must drop its copies of the child's ends, or the pipes would never report their
    // end.
    closeFd(report.write);
    closeFd(ends.in.read);
    closeFd(ends.out.write);
    closeFd(ends.err.write);
    Pump p;
    p.error = ends.err.read;
    p.terminal = master >= 0;
    p.typeInRawModeOnly = request.terminal && emulated;
    if (master >= 0) {
        // Output comes through the master, which pump also uses to type keys.
        closeFd(ends.out.read);
        p.output = master;
    } else {
        p.output = ends.out.read;
        // Output goes straight to the file, so pump follows standard error alone.
        if (!request.stdoutPath.empty()) closeFd(p.output);
    }
    if (request.terminal) {
        closeFd(ends.in.write);
    } else {
        if (request.inputKind == InputKind::Bytes) {
            p.input = ends.in.write;
            p.pending = request.input;
            // pump polls the input just while bytes are pending, so an empty input is ended here.
            if (p.pending.empty()) closeFd(p.input);
        } else {
            closeFd(ends.in.write);
        }
    }
    try {
        awaitStart(report.read, child, argv[0]);
    } catch (...) {
        closeFd(p.input);
        closeFd(p.output);
        closeFd(p.error);
        closeFd(terminalSlave);
        throw;
    }
    RunResult result;
    p.child = child;
    pump(request, p, result, child);
    int status = p.status;
    // pump collects the status for terminals only; other children are waited for here, once their
    // output has closed.
    if (!p.reaped) waitpid(child, &status, 0);
    closeFd(terminalSlave);
    result.exitStatus = exitStatusOf(status);
    return result;
}

bool silentFailure(const RunResult& result) {
    return result.exitStatus == 1 && result.out.empty() && result.err.empty();
}

// A launch under the emulator, made once more after Wine's own start-up failure.
RunResult launchEmulated(const RunRequest& request, const std::string& folder, std::vector<char*>& argv) {
    // Taken before the launch, so that a second one happens only if the first left the files as
    // they were and starts from the same contents.
    const std::map<std::string, std::string> before = collectFiles(folder);
    RunResult result = launch(request, folder, argv, true);
    if (silentFailure(result) && collectFiles(folder) == before) {
        std::printf(
            "[harness: Wine ended a launch with status 1 and no output at all; launched once more]\n");
        result = launch(request, folder, argv, true);
    }
    return result;
}

}  // namespace

RunResult runProgram(const RunRequest& request) {
    std::string program = request.program.empty() ? crlfixPath() : request.program;
    const bool emulated = commandFor(program).size() > 1;
    // Wine refuses a prefix that another user owns.
    if (request.unprivileged && emulated) throw std::runtime_error("no unprivileged runs under Wine");

    const bool ownFolder = request.folder.empty();
    const std::string folder = ownFolder ? makeRunFolder() : request.folder;
    for (const auto& [name, bytes] : request.files) writeFile(fs::path(folder) / name, bytes);
    // Runs after the files are written, so it can change them, and before allowEveryone, so
    // folders it makes are opened up too.
    if (request.prepare) request.prepare(folder);
    if (request.unprivileged) allowEveryone(folder);

    if (request.unprivileged && program.front() == '/') program = reachableCopy(program);
    std::vector<std::string> command = request.wrapper;
    // Looked up again because `program` may now name the copy.
    const std::vector<std::string> start = commandFor(program);
    command.insert(command.end(), start.begin(), start.end());
    command.insert(command.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of `command`, which must stay unchanged until the
    // launch is over.
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    RunResult result;
    try {
        result = emulated ? launchEmulated(request, folder, argv) : launch(request, folder, argv, false);
    } catch (...) {
        if (ownFolder) fs::remove_all(folder);
        throw;
    }
    // Read before the folder is removed; for a folder the caller passed in, this includes files
    // left by earlier runs.
    result.files = collectFiles(folder);
    if (ownFolder) fs::remove_all(folder);
    return result;
}
