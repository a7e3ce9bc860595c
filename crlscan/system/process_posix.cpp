// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/system/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Starts a program with posix_spawnp, its standard input on a socket pair and its output and error
// on pipes, and hands crlscan's ends back in a ChildProcess. The caller writes, reads and closes
// through that struct; waitForChild then shuts whatever is still open and reaps the process. A
// stream or process field is set to -1 once released, so a second close or wait does nothing.
// Writes, reads and the wait are retried when a signal interrupts them.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace crlscan {

namespace {

std::string reason(int code) {
    return std::strerror(code);  // NOLINT(concurrency-mt-unsafe): glibc's is thread-safe
}

void closeBoth(int (&ends)[2]) {
    for (int& end : ends) {
        if (end >= 0) close(end);
        end = -1;
    }
}

// crlscan's environment with each of `replacing` in place of the entry of its name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& replacing) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The name keeps its '=', so a replacing LANG=C drops LANG=de but leaves LANGUAGE=de
        // alone.
        const std::string_view name = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(replacing.begin(), replacing.end(),
                                          [&](const std::string& mine) { return mine.starts_with(name); });
        if (!replaced) entries.emplace_back(text);
    }
    entries.insert(entries.end(), replacing.begin(), replacing.end());
    return entries;
}

// The pointers lead into the strings of `words`, which must outlive the result and stay unchanged
// while it is used.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    out.reserve(words.size() + 1);
    for (std::string& word : words) out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Spawned spawnProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    Spawned spawned;
    // Standard input is a socket, so that a write to a child that has gone away fails with
    // EPIPE instead of raising SIGPIPE, which crlscan leaves at its default.
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
        pipe2(errors, O_CLOEXEC) != 0) {
        // errno is read before the closes, which may change it; closeBoth skips the ends still at
        // -1.
        spawned.error = reason(errno);
        closeBoth(input);
        closeBoth(output);
        closeBoth(errors);
        return spawned;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 are not close-on-exec, so 0, 1 and 2 survive the exec while the
    // originals close.
    posix_spawn_file_actions_adddup2(&actions, input[1], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    std::vector<std::string> words = arguments;
    std::vector<std::string> variables = childEnvironment(environment);
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(variables);
    pid_t pid = -1;
    const int status = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copies now. With output[1] or errors[1] left open here, reads of
    // those streams would never meet their end.
    close(input[1]);
    close(output[1]);
    close(errors[1]);
    if (status != 0) {
        close(input[0]);
        close(output[0]);
        close(errors[0]);
        spawned.outcome = status == ENOENT ? SpawnOutcome::NotFound : SpawnOutcome::Failed;
        spawned.error = reason(status);
        return spawned;
    }
    spawned.outcome = SpawnOutcome::Started;
    spawned.child = {pid, input[0], output[0], errors[0]};
    return spawned;
}

std::string writeToChild(const ChildProcess& child, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = send(static_cast<int>(child.input), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return reason(errno);
        }
        // send may take only a part: after 4096 of 10000 bytes, the loop goes on with the other
        // 5904.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

// Needs a buffer with room, since a count of 0 is taken as the end of the stream.
ChildRead readFromChild(std::intptr_t stream, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t got = read(static_cast<int>(stream), buffer.data(), buffer.size());
        if (got >= 0) return {static_cast<std::size_t>(got), false};
        if (errno != EINTR) return {0, true};
    }
}

void closeChildStream(std::intptr_t& stream) {
    if (stream >= 0) close(static_cast<int>(stream));
    stream = -1;
}

int waitForChild(ChildProcess& child) {
    // Closed before the wait, so that a child still reading meets its end of input and one blocked
    // on a full pipe gets an error instead of holding up waitpid. Output not read by now is lost.
    closeChildStream(child.input);
    closeChildStream(child.output);
    closeChildStream(child.errors);
    if (child.process < 0) return -1;
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(static_cast<pid_t>(child.process), &status, 0);
    } while (waited < 0 && errno == EINTR);
    child.process = -1;
    if (waited < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace crlscan
