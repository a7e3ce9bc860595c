// SPDX-License-Identifier: BSD-2-Clause
// Another program run beside crlscan (git, to ask what a repository says of its files): started
// from PATH with its standard streams on pipes, fed and read through them, waited for.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crlscan {

// A running child and crlscan's ends of its standard streams; -1 where there is none.
struct ChildProcess {
    std::intptr_t process = -1;  // the process id, or its handle on Windows
    std::intptr_t input = -1;    // writes reach its standard input
    std::intptr_t output = -1;   // reads take its standard output
    std::intptr_t errors = -1;   // reads take its standard error
};

enum class SpawnOutcome : std::uint8_t { Started, NotFound, Failed };

struct Spawned {
    SpawnOutcome outcome = SpawnOutcome::Failed;
    ChildProcess child;
    std::string error;  // the system's reason, when not Started
};

// Runs `arguments[0]`, looked up in PATH, with crlscan's environment and `environment`'s
// NAME=VALUE entries in place of any of the same names. A write to a child that has gone away
// is an error, never a signal.
Spawned spawnProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

// All of `bytes`, or the reason they could not be written.
std::string writeToChild(const ChildProcess& child, std::string_view bytes);

struct ChildRead {
    std::size_t count = 0;  // 0 at the end of the stream
    bool failed = false;
};

// What one of the child's streams (output or errors) holds now, waiting for at least one byte.
ChildRead readFromChild(std::intptr_t stream, std::span<std::uint8_t> buffer);

// Closes crlscan's end of one stream, so that the child reads its end of input.
void closeChildStream(std::intptr_t& stream);

// Closes every stream left open and waits for the child: its exit status, or -1 when it ended
// any other way.
int waitForChild(ChildProcess& child);

}  // namespace crlscan
