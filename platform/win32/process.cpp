// Running a program on Windows: CreateProcessW with inherited pipe handles, two threads that
// drain standard output and standard error (until the child has ended and its output is read)
// while this thread writes standard input, then the exit code. With a kill time, standard input is
// written by a thread of its own while this thread waits for the child until then and ends it with
// TerminateProcess.
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/win32/wide.h"

namespace platform {

using detail::to_wide;
using detail::wide_path;

namespace {

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* out() {
        reset();
        return &handle_;
    }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

// One argument quoted for the C runtime's command-line parser: backslashes are literal except
// before a double quote, where they are doubled and the quote escaped.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring upper(std::wstring text) {
    if (!text.empty()) {
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

std::wstring name_of(const std::wstring& entry) {
    // "=C:=C:\dir" entries keep their leading '=' as part of the name.
    const auto equals = entry.find(L'=', 1);
    return upper(entry.substr(0, equals));
}

// The caller's environment with `env` added or replaced (names compare case-insensitively),
// sorted by name as Windows expects, as one double-zero-terminated block.
std::wstring environment_block(const std::map<std::string, std::string>& env) {
    std::vector<std::wstring> entries;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* p = strings; *p != L'\0'; p += wcslen(p) + 1) {
            entries.emplace_back(p);
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : env) {
        if (name.empty() || name.find('=') != std::string::npos) {
            continue;
        }
        const std::wstring wide_name = to_wide(name);
        const std::wstring key = upper(wide_name);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::wstring& e) { return name_of(e) == key; }),
                      entries.end());
        entries.push_back(wide_name + L"=" + to_wide(value));
    }
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const std::wstring& a, const std::wstring& b) { return name_of(a) < name_of(b); });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// Reads the pipe until every writer has closed it, or until the child has ended and the pipe is
// empty: a process the child started may have inherited the pipe and keep it open long after the
// child is gone (Wine starts its desktop process that way on a program's first window call).
void drain(HANDLE pipe, HANDLE process, std::string& sink) {
    char buffer[65536];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return;  // every writer has closed the pipe
        }
        if (available == 0) {
            if (WaitForSingleObject(process, 5) != WAIT_OBJECT_0) {
                continue;  // running and silent: look again in a moment
            }
            // Ended: what it wrote is in the pipe by now.
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
                return;
            }
        }
        DWORD read = 0;
        const DWORD wanted = available < sizeof buffer ? available : DWORD{sizeof buffer};
        if (!ReadFile(pipe, buffer, wanted, &read, nullptr) || read == 0) {
            return;
        }
        sink.append(buffer, read);
    }
}

// Writes the input until done or until the child no longer reads it.
void feed(HANDLE pipe, const std::string& input) {
    std::size_t done = 0;
    while (done < input.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 65536));
        DWORD written = 0;
        if (!WriteFile(pipe, input.data() + done, chunk, &written, nullptr) || written == 0) {
            break;  // the child no longer reads its input
        }
        done += written;
    }
}

// The exit code a killed child gets: 128 + SIGKILL, as Linux reports a killed child.
constexpr UINT kKilledExitCode = 137;

// Handles made inheritable for one child must not leak into a child that another thread
// starts at the same moment.
std::mutex& creation_mutex() {
    static std::mutex mutex;
    return mutex;
}

ProcessResult run(const std::vector<std::string>& argv, const std::string& input,
                  const std::string& working_directory,
                  const std::map<std::string, std::string>& env,
                  std::optional<std::chrono::milliseconds> kill_after) {
    ProcessResult result;
    if (argv.empty() || argv[0].empty()) {
        return result;
    }
    const bool has_folder =
        argv[0].find('\\') != std::string::npos || argv[0].find('/') != std::string::npos;
    // A program named with a folder is taken as given (relative to the caller's current
    // directory); a bare name is searched the Windows way.
    const std::wstring application = has_folder ? wide_path(argv[0]) : std::wstring();
    std::wstring command_line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) {
            command_line += L' ';
        }
        append_quoted(command_line, i == 0 && has_folder ? application : to_wide(argv[i]));
    }
    const std::wstring directory = working_directory.empty() ? L"" : wide_path(working_directory);
    std::wstring block = env.empty() ? std::wstring() : environment_block(env);

    Handle in_read, in_write, out_read, out_write, err_read, err_write;
    PROCESS_INFORMATION info{};
    {
        std::lock_guard lock(creation_mutex());
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(in_read.out(), in_write.out(), &inherit, 0) ||
            !CreatePipe(out_read.out(), out_write.out(), &inherit, 0) ||
            !CreatePipe(err_read.out(), err_write.out(), &inherit, 0)) {
            return result;
        }
        // Our ends stay with us.
        SetHandleInformation(in_write.get(), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in_read.get();
        startup.hStdOutput = out_write.get();
        startup.hStdError = err_write.get();
        // A child that may be killed gets no console at all: under Wine, the console host of a
        // child killed while it starts can outlive the child and keep the session (and whoever
        // reads the caller's output) waiting.
        const DWORD flags =
            CREATE_UNICODE_ENVIRONMENT | (kill_after ? DETACHED_PROCESS : CREATE_NO_WINDOW);
        const BOOL created =
            CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(),
                           nullptr, nullptr, TRUE, flags, block.empty() ? nullptr : block.data(),
                           directory.empty() ? nullptr : directory.c_str(), &startup, &info);
        in_read.reset();
        out_write.reset();
        err_write.reset();
        if (!created) {
            return result;
        }
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    result.started = true;
    const auto started_at = std::chrono::steady_clock::now();

    std::thread out_reader;
    std::thread err_reader;
    try {
        out_reader = std::thread(drain, out_read.get(), process.get(), std::ref(result.out));
        err_reader = std::thread(drain, err_read.get(), process.get(), std::ref(result.err));
    } catch (...) {
        // Without readers the child could block on a full pipe: end it rather than hang.
        TerminateProcess(process.get(), static_cast<UINT>(-1));
        in_write.reset();
        if (out_reader.joinable()) {
            out_reader.join();
        }
        drain(err_read.get(), process.get(), result.err);
    }
    std::thread writer;
    if (in_write.get() != nullptr && kill_after && !input.empty()) {
        // A child that does not read its input must not keep this thread from the kill.
        try {
            writer = std::thread([&] {
                feed(in_write.get(), input);
                in_write.reset();
            });
        } catch (...) {
            in_write.reset();  // no writer: the child sees its input closed
        }
    } else if (in_write.get() != nullptr) {
        feed(in_write.get(), input);
        in_write.reset();
    }
    if (kill_after) {
        const auto due = started_at + std::max(*kill_after, std::chrono::milliseconds::zero());
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            const DWORD wait_ms =
                left.count() <= 0 ? 0
                                  : static_cast<DWORD>(std::min<long long>(left.count(), 60000));
            if (WaitForSingleObject(process.get(), wait_ms) != WAIT_TIMEOUT) {
                break;
            }
            if (left.count() <= 0) {
                // Fails when the child has just ended by itself; it is then reported as it ended.
                result.killed = TerminateProcess(process.get(), kKilledExitCode) != 0;
                break;
            }
        }
    }
    if (writer.joinable()) {
        writer.join();
    }
    if (out_reader.joinable()) {
        out_reader.join();
    }
    if (err_reader.joinable()) {
        err_reader.join();
    }
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& working_directory,
                          const std::map<std::string, std::string>& env) {
    return run(argv, input, working_directory, env, std::nullopt);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& working_directory,
                          const std::map<std::string, std::string>& env,
                          std::chrono::milliseconds kill_after) {
    return run(argv, input, working_directory, env, kill_after);
}

void use_binary_stdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

bool is_batch_file(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return ending == ".bat" || ending == ".cmd";
}

}  // namespace

// A batch file runs as `cmd.exe /d /c ""file" args"` (cmd drops the outer pair of quotes).
bool start_program(const std::string& path, const std::vector<std::string>& args,
                   const std::string& working_directory, bool hidden) {
    if (path.empty()) {
        return false;
    }
    const std::wstring program = wide_path(path);
    std::wstring application;
    std::wstring command_line;
    if (is_batch_file(path)) {
        wchar_t system[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        application = std::wstring(system, length) + L"\\cmd.exe";
        command_line = L"cmd.exe /d /c \"\"" + program + L"\"";
        for (const std::string& arg : args) {
            command_line += L' ';
            append_quoted(command_line, to_wide(arg));
        }
        command_line += L'"';
    } else {
        application = program;
        append_quoted(command_line, program);
        for (const std::string& arg : args) {
            command_line += L' ';
            append_quoted(command_line, to_wide(arg));
        }
    }
    const std::wstring directory = working_directory.empty() ? L"" : wide_path(working_directory);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(hidden ? SW_HIDE : SW_SHOWNORMAL);
    PROCESS_INFORMATION info{};
    const BOOL created =
        CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                       hidden ? CREATE_NO_WINDOW : 0, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, &info);
    if (!created) {
        return false;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

bool terminate_process(std::uint32_t pid, int exit_code) {
    const DWORD id = pid == 0 ? GetCurrentProcessId() : static_cast<DWORD>(pid);
    Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (process.get() == nullptr) {
        return false;
    }
    return TerminateProcess(process.get(), static_cast<UINT>(exit_code)) != FALSE;
}

std::string short_path(const std::string& path) {
    const std::wstring wide = wide_path(path);
    const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring buffer(size, L'\0');
    const DWORD written = GetShortPathNameW(wide.c_str(), buffer.data(), size);
    if (written == 0 || written >= size) {
        return {};
    }
    buffer.resize(written);
    return detail::from_wide(buffer);
}

}  // namespace platform
