// SPDX-License-Identifier: BSD-2-Clause
#include <windows.h>

#include <cwchar>
#include <mutex>
#include <string>

#include "crlscan/system/process.h"
#include "native/errors.h"
#include "native/utf16.h"

namespace crlscan {

namespace {

// Starts a program with CreateProcessW on three anonymous pipes and hands crlscan's ends back as
// integers in a ChildProcess, which these two conversions turn to and from handles. The arguments
// become one quoted command line and the environment one block of wide strings, both built before
// any handle exists. Starts take turns under a mutex, while writes, reads and waits take no lock.
// waitForChild closes the streams left open and the process handle, so it has to be called for
// each started child.
HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);  // NOLINT(performance-no-int-to-ptr)
}

std::intptr_t valueOf(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

// One argument as the C runtime's parser reads it back: quoted, a run of backslashes doubled
// before a quote and at the end.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        // A backslash is literal unless its run meets a quote, so only then is the run doubled,
        // with one more to escape the quote: one backslash and a quote come out as three
        // backslashes and a quote. Before any other character the run is written as it was.
        line.append(unit == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += unit;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// crlscan's environment block with each of `replacing` in place of the entry of its name.
std::wstring environmentBlock(const std::vector<std::wstring>& replacing) {
    std::wstring block;
    wchar_t* const strings = GetEnvironmentStringsW();
    // Entries lie end to end, each with its own null, and an empty one ends the block.
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0';
         entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // The search for '=' starts at the second character because Windows keeps entries whose
        // names begin with one, such as =C:=C:\dir, whose name here is "=C:=". The '=' stays in
        // the name, so PATH= does not match PATHEXT=.
        const std::wstring_view name = text.substr(0, text.find(L'=', 1) + 1);
        bool replaced = false;
        // Windows takes variable names without regard to case, so Path= is replaced by PATH= as
        // well.
        for (const std::wstring& mine : replacing)
            replaced = replaced || _wcsnicmp(mine.c_str(), name.data(), name.size()) == 0;
        if (!replaced) block.append(text).push_back(L'\0');
    }
    if (strings != nullptr) FreeEnvironmentStringsW(strings);
    for (const std::wstring& mine : replacing) block.append(mine).push_back(L'\0');
    // The extra null is the empty entry that ends the block.
    block.push_back(L'\0');
    return block;
}

void closeHandles(HANDLE (&ends)[2]) {
    for (HANDLE& end : ends) {
        if (end != nullptr) CloseHandle(end);
        end = nullptr;
    }
}

}  // namespace

Spawned spawnProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    Spawned spawned;
    std::wstring line;
    for (const std::string& argument : arguments) {
        const auto wide = native::wideFromUtf8(argument, native::Surrogates::Kept);
        if (!wide) {
            spawned.error = "an argument is not valid UTF-8";
            return spawned;
        }
        // appendQuoted writes at least a pair of quotes, so the line is no longer empty after the
        // first argument, even when that argument is.
        if (!line.empty()) line += L' ';
        appendQuoted(line, *wide);
    }
    std::vector<std::wstring> variables;
    for (const std::string& entry : environment) {
        variables.push_back(native::wideFromUtf8(entry, native::Surrogates::Kept).value_or(std::wstring()));
    }
    std::wstring block = environmentBlock(variables);
    // Handles are inherited while a child is started: one start at a time, so that no child
    // holds another's pipe open.
    static std::mutex starting;
    // Held until the return, by which time the inheritable ends are closed again, on failure as on
    // success.
    const std::lock_guard<std::mutex> guard(starting);
    // The child's ends are inherited; crlscan's are not.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE input[2] = {nullptr, nullptr};
    HANDLE output[2] = {nullptr, nullptr};
    HANDLE errors[2] = {nullptr, nullptr};
    if (!CreatePipe(&input[0], &input[1], &inherited, 0) ||
        !CreatePipe(&output[0], &output[1], &inherited, 0) ||
        !CreatePipe(&errors[0], &errors[1], &inherited, 0)) {
        spawned.error = native::win32ErrorWords(GetLastError());
        closeHandles(input);
        closeHandles(output);
        closeHandles(errors);
        return spawned;
    }
    // If the child inherited crlscan's end of its own input, closing that end here would not bring
    // it to its end of input.
    SetHandleInformation(input[1], HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output[0], HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errors[0], HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input[0];
    startup.hStdOutput = output[1];
    startup.hStdError = errors[1];
    PROCESS_INFORMATION started{};
    // With no application name given, the program is taken from the line's first quoted word and
    // searched for. The line is passed as a writable buffer because CreateProcessW may change it,
    // and the Unicode flag is needed for a block of wide characters.
    const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr,
                                   &startup, &started);
    // Read before the CloseHandle calls, which may set another error.
    const DWORD code = ok ? 0 : GetLastError();
    // The child has its own handles now; with the write ends still open here, a read would not
    // fail with ERROR_BROKEN_PIPE when the child ends.
    CloseHandle(input[0]);
    CloseHandle(output[1]);
    CloseHandle(errors[1]);
    if (!ok) {
        CloseHandle(input[1]);
        CloseHandle(output[0]);
        CloseHandle(errors[0]);
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        spawned.outcome = missing ? SpawnOutcome::NotFound : SpawnOutcome::Failed;
        spawned.error = native::win32ErrorWords(code);
        return spawned;
    }
    CloseHandle(started.hThread);
    spawned.outcome = SpawnOutcome::Started;
    spawned.child = {valueOf(started.hProcess), valueOf(input[1]), valueOf(output[0]), valueOf(errors[0])};
    return spawned;
}

std::string writeToChild(const ChildProcess& child, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile's count is a 32-bit DWORD, so each call is given at most 1 GiB: 3 GiB go out
        // in three or more writes.
        const DWORD most = bytes.size() > (1U << 30) ? (1U << 30) : static_cast<DWORD>(bytes.size());
        if (!WriteFile(handleOf(child.input), bytes.data(), most, &written, nullptr)) {
            return native::win32ErrorWords(GetLastError());
        }
        bytes.remove_prefix(written);
    }
    return {};
}

ChildRead readFromChild(std::intptr_t stream, std::span<std::uint8_t> buffer) {
    DWORD got = 0;
    const DWORD most = buffer.size() > (1U << 30) ? (1U << 30) : static_cast<DWORD>(buffer.size());
    if (ReadFile(handleOf(stream), buffer.data(), most, &got, nullptr)) return {got, false};
    // The child closed its end: the end of the stream.
    if (GetLastError() == ERROR_BROKEN_PIPE) return {0, false};
    return {0, true};
}

void closeChildStream(std::intptr_t& stream) {
    if (stream != -1) CloseHandle(handleOf(stream));
    stream = -1;
}

int waitForChild(ChildProcess& child) {
    closeChildStream(child.input);
    closeChildStream(child.output);
    closeChildStream(child.errors);
    if (child.process == -1) return -1;
    HANDLE process = handleOf(child.process);
    DWORD code = 0;
    // The exit code is asked for only once the process has ended; a running one would report
    // STILL_ACTIVE.
    const bool ended =
        WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    child.process = -1;
    return ended ? static_cast<int>(code) : -1;
}

}  // namespace crlscan
