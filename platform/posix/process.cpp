// Running a program on Linux: posix_spawn with three pipes, one poll() loop that feeds standard
// input and drains both outputs (so that no pipe fills up and blocks the child), then waitpid.
// With a kill time the poll waits at most until then, and the child gets SIGKILL at that moment.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/posix/environment_lock.h"

// The process's environment, copied by child_environment.
extern char** environ;

namespace platform {

namespace {

// Owns one descriptor, where -1 means none; reset closes the old descriptor before taking the new
// one.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
    bool open() {
        int fds[2];
        // Both ends are close-on-exec, so no spawned program inherits them; the child gets its
        // ends through the dup2 file actions, and dup2 copies do not carry that flag.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

class FileActions {
  public:
    // ok_ records whether init worked; destroy runs only in that case, and run gives up when ok()
    // is false.
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
  public:
    // Same pattern as FileActions.
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) {
            ::posix_spawnattr_destroy(&attributes_);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

// SIGPIPE is blocked on this thread while writing to the child, so that a child that stops
// reading makes write() fail with EPIPE instead of killing the caller. A SIGPIPE raised by our
// own write is taken off the queue again before the old mask comes back.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        // Records whether a SIGPIPE was pending already, so the destructor never takes away one
        // that this guard did not cause.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
    }
    ~SigpipeGuard() {
        if (broke_ && !was_pending_) {
            const timespec zero{0, 0};
            // With a zero time-out, sigtimedwait takes a pending SIGPIPE without waiting; the loop
            // repeats only on EINTR.
            while (::sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    void pipe_broke() { broke_ = true; }

  private:
    sigset_t pipe_set_{};
    sigset_t old_mask_{};
    bool was_pending_ = false;
    bool broke_ = false;
};

bool has_separator(const std::string& path) {
    return path.find('/') != std::string::npos || path.find('\\') != std::string::npos;
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> entries;
    {
        std::lock_guard lock(detail::environment_mutex());
        // environ is copied while the shared environment lock is held.
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            entries.emplace_back(*entry);
        }
    }
    // Overrides are converted and replace every entry with the same "NAME=" prefix, or else are
    // appended; empty names and names holding '=' are skipped. {"PATH": "/x"} turns
    // "PATH=/usr/bin" into "PATH=/x" but leaves "PATHX=1", because the prefix includes the '='.
    for (const auto& [gbk_name, gbk_value] : env) {
        if (gbk_name.empty() || gbk_name.find('=') != std::string::npos) {
            continue;
        }
        const std::string prefix = gbk_to_utf8(gbk_name) + "=";
        const std::string entry = prefix + gbk_to_utf8(gbk_value);
        bool replaced = false;
        for (auto& existing : entries) {
            if (existing.compare(0, prefix.size(), prefix) == 0) {
                existing = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            entries.push_back(entry);
        }
    }
    return entries;
}

void read_some(int fd, std::string& sink, bool& open) {
    char buffer[65536];
    // Reads at most 64 KiB per ready event; end of file, or any error other than EINTR or EAGAIN,
    // marks the stream closed.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        sink.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        open = false;
    }
}

using Clock = std::chrono::steady_clock;

// Milliseconds until `deadline` for poll(), rounded up so that the wake-up is never early; -1
// (wait without end) when no kill is due.
int poll_timeout(bool timed, Clock::time_point deadline) {
    if (!timed) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    // The wait is capped at 60000 ms, so a later deadline is reached over several turns of the
    // loop.
    return left.count() > 60000 ? 60000 : static_cast<int>(left.count());
}

ProcessResult run(const std::vector<std::string>& argv, const std::string& input,
                  const std::string& working_directory,
                  const std::map<std::string, std::string>& env,
                  std::optional<std::chrono::milliseconds> kill_after) {
    ProcessResult result;
    // An empty argv or an empty program name returns before result.started is set.
    if (argv.empty() || argv[0].empty()) {
        return result;
    }

    // A program named with a folder is found from the caller's current directory (not from
    // the child's working directory); a bare name is searched on PATH.
    std::vector<std::string> args;
    args.reserve(argv.size());
    const bool search = !has_separator(argv[0]);
    std::string program = search ? gbk_to_utf8(argv[0]) : native_path(argv[0]);
    // With "/home/a" as the current directory, "bin/tool" becomes "/home/a/bin/tool".
    if (!search && program[0] != '/') {
        program = native_path(current_directory()) + "/" + program;
    }
    // The child's argv[0] is the name as given, converted, not the resolved program path.
    args.push_back(gbk_to_utf8(argv[0]));
    for (std::size_t i = 1; i < argv.size(); ++i) {
        args.push_back(gbk_to_utf8(argv[i]));
    }
    std::vector<char*> arg_pointers;
    // The pointers point into args, which does not change afterwards, so they stay valid through
    // the spawn.
    for (auto& arg : args) {
        arg_pointers.push_back(arg.data());
    }
    arg_pointers.push_back(nullptr);

    std::vector<std::string> environment = child_environment(env);
    std::vector<char*> env_pointers;
    for (auto& entry : environment) {
        env_pointers.push_back(entry.data());
    }
    env_pointers.push_back(nullptr);

    Pipe in, out, err;
    // On any failure, the Fd destructors close the pipes already made.
    if (!in.open() || !out.open() || !err.open()) {
        return result;
    }
    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) {
        return result;
    }
    ::posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
    std::string directory;
    if (!working_directory.empty()) {
        directory = native_path(working_directory);
        ::posix_spawn_file_actions_addchdir_np(actions.get(), directory.c_str());
    }
    // The child starts with no blocked signal and the default SIGPIPE action.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    ::posix_spawnattr_setsigdefault(attributes.get(), &default_signals);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int spawned = search
                            ? ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(),
                                             arg_pointers.data(), env_pointers.data())
                            : ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(),
                                            arg_pointers.data(), env_pointers.data());
    // The parent closes the child's ends right away; while it still held the write ends, reads on
    // out and err would never see end of file.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (spawned != 0) {
        return result;
    }
    result.started = true;
    // `timed` while a kill is due at `deadline`.
    bool timed = kill_after.has_value();
    // A negative kill_after counts as zero, so the kill is due at the first check.
    const Clock::time_point deadline =
        Clock::now() + std::max(kill_after.value_or(std::chrono::milliseconds::zero()),
                                std::chrono::milliseconds::zero());
    bool kill_sent = false;
    // SIGKILL once the deadline has passed; afterwards no deadline is left to wait for.
    const auto kill_when_due = [&] {
        if (timed && Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            kill_sent = true;
            timed = false;
        }
    };

    {
        // The guard covers only the loop that writes to the child, and it is undone before the
        // wait.
        SigpipeGuard sigpipe;
        ::fcntl(in.write.get(), F_SETFL, ::fcntl(in.write.get(), F_GETFL) | O_NONBLOCK);
        std::size_t written = 0;
        // Empty input closes standard input at once, so the child sees end of file on its first
        // read.
        if (input.empty()) {
            in.write.reset();
        }
        bool out_open = true;
        bool err_open = true;
        // Runs until both outputs reach end of file and the input end is closed; only open
        // descriptors are polled, and the slots record where each one sits in fds.
        while (out_open || err_open || in.write.get() >= 0) {
            pollfd fds[3];
            nfds_t count = 0;
            int in_slot = -1, out_slot = -1, err_slot = -1;
            if (in.write.get() >= 0) {
                in_slot = static_cast<int>(count);
                fds[count++] = {in.write.get(), POLLOUT, 0};
            }
            if (out_open) {
                out_slot = static_cast<int>(count);
                fds[count++] = {out.read.get(), POLLIN, 0};
            }
            if (err_open) {
                err_slot = static_cast<int>(count);
                fds[count++] = {err.read.get(), POLLIN, 0};
            }
            const int ready = ::poll(fds, count, poll_timeout(timed, deadline));
            // The deadline is checked after every wake-up, a time-out included, so the kill
            // follows poll's rounded-up wait.
            kill_when_due();
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // Any other poll error leaves the loop; the child is still waited for below.
                break;
            }
            if (in_slot >= 0 && fds[in_slot].revents != 0) {
                // An error or hang-up on the write end means the child closed its input.
                if ((fds[in_slot].revents & (POLLERR | POLLHUP)) != 0) {
                    in.write.reset();
                } else {
                    // The non-blocking write takes what the pipe can hold and returns; if it takes
                    // 65536 of 100000 bytes, the next POLLOUT goes on from offset 65536.
                    const ssize_t n =
                        ::write(in.write.get(), input.data() + written, input.size() - written);
                    if (n > 0) {
                        written += static_cast<std::size_t>(n);
                        if (written == input.size()) {
                            in.write.reset();
                        }
                    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                        if (errno == EPIPE) {
                            sigpipe.pipe_broke();
                        }
                        in.write.reset();  // the child no longer reads its input
                    }
                }
            }
            if (out_slot >= 0 && fds[out_slot].revents != 0) {
                read_some(out.read.get(), result.out, out_open);
            }
            if (err_slot >= 0 && fds[err_slot].revents != 0) {
                read_some(err.read.get(), result.err, err_open);
            }
        }
        // Also closes the input end when the loop ended through break.
        in.write.reset();
    }

    int status = 0;
    bool collected = false;
    // A child that closed its outputs may still run: it is waited for until the deadline.
    while (timed && !collected) {
        // WNOHANG only checks on the child. Between checks the loop sleeps at most 10 ms, or until
        // the deadline, and then sends the kill if it is due; after that, the blocking wait below
        // collects the child.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            collected = true;
        } else if (done < 0 && errno != EINTR) {
            result.exit_code = -1;
            return result;
        } else {
            const int left = poll_timeout(timed, deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
            kill_when_due();
        }
    }
    // A blocking wait, used when no deadline applies or once the kill was sent; it repeats on
    // EINTR, and any other error gives -1.
    while (!collected && ::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.exit_code = -1;
            return result;
        }
    }
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        // Exit code 255 is reported as -1, the same value that a failed wait gives.
        result.exit_code = code == 255 ? -1 : code;
    } else if (WIFSIGNALED(status)) {
        // A signal gives 128 plus its number, so SIGKILL, which is 9, gives 137.
        result.exit_code = 128 + WTERMSIG(status);
        // A child that ended by itself just before the kill landed is reported as it ended.
        result.killed = kill_sent && WTERMSIG(status) == SIGKILL;
    }
    return result;
}

}  // namespace

// Without a kill time, the child is waited for for as long as it runs.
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

// Has nothing to switch on this platform.
void use_binary_stdio() {}

namespace {

// Compares the last four characters with ASCII case folded, so "RUN.BAT" and "a.cmd" both match.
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

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Single quotes keep every character literal for sh, and an embedded quote becomes '\'' ,
        // so "it's" turns into 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The quoted or blank-separated words of a batch line, "%%" read as "%".
std::vector<std::string> batch_words(std::string_view line) {
    // del "my file.txt" gives del and my file.txt, and 50%% gives 50%; a quote left open takes the
    // rest of the line.
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string word;
        const bool quoted = line[i] == '"';
        if (quoted) {
            ++i;
        }
        while (i < line.size() && (quoted ? line[i] != '"' : line[i] != ' ' && line[i] != '\t')) {
            if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') {
                ++i;
            }
            word += line[i++];
        }
        if (quoted && i < line.size()) {
            ++i;
        }
        words.push_back(word);
    }
    return words;
}

// The restart script's commands as a shell script: "echo off", "ping 127.0.0.1 -n N >nul" (a
// pause of N - 1 seconds, as the N echo requests take), "start "" "PROGRAM" [args]" and
// "del FILE". False for any other line: a script we cannot run is not started.
bool batch_to_shell(const std::string& batch, std::string& shell) {
    shell.clear();
    std::size_t pos = 0;
    // The condition pos <= size lets a last line without a line ending be handled; lines split at
    // CR or LF, so a CRLF leaves an empty line, which is skipped.
    while (pos <= batch.size()) {
        std::size_t end = batch.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            end = batch.size();
        }
        std::string_view line(batch.data() + pos, end - pos);
        pos = end + 1;
        // Leading blanks and '@' are stripped, so "@echo off" reads as "echo off".
        while (!line.empty() &&
               (line.front() == ' ' || line.front() == '\t' || line.front() == '@')) {
            line.remove_prefix(1);
        }
        if (line.empty()) {
            continue;
        }
        // The line is non-empty and starts with neither a blank nor '@', so words holds at least
        // one word; only the command word is lowercased.
        std::vector<std::string> words = batch_words(line);
        for (char& c : words[0]) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (words[0] == "echo" && words.size() == 2 && (words[1] == "off" || words[1] == "OFF")) {
            continue;
        }
        if (words[0] == "ping") {
            int count = 1;
            for (std::size_t i = 1; i + 1 < words.size(); ++i) {
                if (words[i] == "-n") {
                    count = std::atoi(words[i + 1].c_str());
                }
            }
            shell += "sleep " + std::to_string(count > 1 ? count - 1 : 0) + "\n";
            continue;
        }
        // words[1] is the window title, usually "", and words[2] is the program; the program runs
        // in the background with its standard streams on /dev/null, so the script goes on at once.
        if (words[0] == "start" && words.size() >= 3) {
            shell += shell_quoted(native_path(words[2]));
            for (std::size_t i = 3; i < words.size(); ++i) {
                shell += " " + shell_quoted(gbk_to_utf8(words[i]));
            }
            shell += " </dev/null >/dev/null 2>&1 &\n";
            continue;
        }
        // del takes exactly one file; rm -f does not fail when the file is missing, and -- keeps a
        // leading '-' from being read as an option.
        if (words[0] == "del" && words.size() == 2) {
            shell += "rm -f -- " + shell_quoted(native_path(words[1])) + "\n";
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

// Two forks: the middle child ends at once (and is reaped here), so the program becomes nobody's
// child and leaves no zombie. Between fork and exec only async-signal-safe calls run; an exec
// that fails writes its errno into a close-on-exec pipe, which an exec that works closes.
bool start_program(const std::string& path, const std::vector<std::string>& args,
                   const std::string& working_directory, bool) {
    if (path.empty()) {
        return false;
    }
    std::string program = native_path(path);
    // A relative path is made absolute against the caller's current directory before the fork.
    if (program[0] != '/') {
        program = native_path(current_directory()) + "/" + program;
    }
    std::vector<std::string> strings;
    if (is_batch_file(path)) {
        // A batch file runs as the shell script it stands for (its commands are read now).
        std::string batch;
        std::string shell;
        if (!read_file(path, batch) || !batch_to_shell(batch, shell)) {
            return false;
        }
        // For sh -c, the word after the script becomes $0, and args become $1 onward.
        strings = {"/bin/sh", "-c", shell, "sh"};
    } else {
        strings.push_back(program);
    }
    for (const std::string& arg : args) {
        strings.push_back(gbk_to_utf8(arg));
    }
    std::vector<char*> argv;
    for (std::string& text : strings) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const std::string directory =
        working_directory.empty() ? std::string() : native_path(working_directory);
    // The program gets the caller's environment with no changes.
    std::vector<std::string> environment = child_environment({});
    std::vector<char*> env_pointers;
    for (auto& entry : environment) {
        env_pointers.push_back(entry.data());
    }
    env_pointers.push_back(nullptr);

    Pipe report;
    if (!report.open()) {
        return false;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        return false;
    }
    if (middle == 0) {
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            // In the grandchild, chdir runs first and then execve; on either failure the errno
            // goes into the report pipe and the grandchild ends with 127.
            int error = 0;
            if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
                error = errno;
            } else {
                ::execve(argv[0], argv.data(), env_pointers.data());
                error = errno;
            }
            [[maybe_unused]] const ssize_t n = ::write(report.write.get(), &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(child < 0 ? 1 : 0);
    }
    // The parent closes its write end, so the read below sees end of file once the grandchild's
    // copy closes through exec or exit.
    report.write.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The middle child exits with 1 when the second fork failed; that, or any abnormal end, gives
    // false.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report.read.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    // No bytes means that the exec closed the pipe and succeeded; an errno that arrived, or a read
    // error, gives false.
    return got == 0;
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

bool terminate_process(std::uint32_t pid, int exit_code) {
    // Pid 0, or the caller's own pid, ends this process at once through _exit with exit_code, so
    // no destructors or atexit handlers run; any other pid gets SIGKILL, and exit_code goes
    // unused.
    if (pid == 0 || pid == current_process_id()) {
        ::_exit(exit_code);
    }
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

std::string short_path(const std::string&) {
    return {};
}

}  // namespace platform
