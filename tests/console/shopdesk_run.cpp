/*
 * Test helpers for driving the shopdesk program: the fixture owns a loopback server that answers
 * each request from a path-to-reply map, and it points the program's version page, download bucket
 * and window registry at that server and at temporary folders through `env_`. Tests register
 * replies with `serve` or `offer` and seed files with `put` before calling `run`. `run` writes the
 * script, starts the program with --script --json and parses its standard output into JSON lines,
 * which `RunOutput` then filters. The server thread calls `answer`, so the reply map and delay are
 * guarded by `mutex_`.
 */
#include "tests/console/shopdesk_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/file_helpers.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace shopdesk_run {

using test_support::ok;
using test_support::Received;
using test_support::Reply;

std::string read(const std::string& path) {
    std::string bytes;
    platform::read_file(path, bytes);
    return bytes;
}

// Windows and native paths then compare equal, e.g. "C:\a\b" becomes "C:/a/b".
std::string slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A missing or non-string member gives an empty string, so a check fails on the comparison rather
// than throwing.
std::string gbk(const Json& value) {
    return value.is_string() ? platform::utf8_to_gbk(value.get<std::string>()) : std::string();
}

// Dump controls are keyed by UTF-8 names; a missing control yields a static null that stays valid
// as a returned reference.
const Json& control(const Json& dump, const std::string& gbk_name) {
    static const Json none;
    const auto& controls = dump["controls"];
    const auto found = controls.find(platform::gbk_to_utf8(gbk_name));
    return found != controls.end() ? *found : none;
}

// A list without "rows" gives no rows; every cell is converted to GBK.
std::vector<std::vector<std::string>> rows(const Json& list) {
    std::vector<std::vector<std::string>> out;
    for (const Json& row : list.value("rows", Json::array())) {
        std::vector<std::string> cells;
        for (const Json& cell : row) {
            cells.push_back(gbk(cell));
        }
        out.push_back(std::move(cells));
    }
    return out;
}

// Parsing without exceptions turns a non-JSON line into a discarded value instead of throwing;
// "\r" endings and blank lines are dropped.
std::vector<Json> json_lines(const std::string& out) {
    std::vector<Json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end;
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(Json::parse(line, nullptr, false));
        }
        // For a final line without a newline, end equals the size, so start passes it and the loop
        // ends.
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> file_names(const std::string& folder) {
    std::vector<std::string> names;
    // With the error_code form, a missing folder gives an empty list instead of an exception.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(test_support::fs_path(folder), error)) {
        const std::u8string name = entry.path().filename().u8string();
        names.push_back(platform::utf8_to_gbk(
            std::string_view(reinterpret_cast<const char*>(name.data()), name.size())));
    }
    // Sorting makes comparisons independent of directory order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> RunOutput::opened_captions() const {
    std::vector<std::string> captions;
    for (const Json& j : lines) {
        if (j.value("ui", "") == "window" && j.value("event", "") == "opened" &&
            j.value("title", "") == "UpdateDownloadWindow") {
            captions.push_back(gbk(j["caption"]));
        }
    }
    return captions;
}

std::vector<Json> RunOutput::with(const char* member) const {
    std::vector<Json> found;
    for (const Json& j : lines) {
        if (j.contains(member)) {
            found.push_back(j);
        }
    }
    return found;
}

bool RunOutput::exit_zero_last() const {
    // The process must end with code 0 and its last output line must be exactly {"exit":0}.
    return process.exit_code == 0 && !lines.empty() && lines.back() == Json{{"exit", 0}};
}

ShopdeskRun::ShopdeskRun()
    : server_([this](const Received& r) { return answer(r); }),
      scripts_("shopdesk_script"),
      windows_("shopdesk_windows") {
    env_ = {{"SHOPDESK_VERSION_URL", server_.url("/version.html")},
            {"SHOPDESK_BUCKET_URL", server_.url("/")},
            {"SHOPDESK_BUCKET_DOMAIN", server_.authority()},
            {"MORVEX_WINDOWS", windows_.path()}};
}

Reply ShopdeskRun::answer(const Received& r) {
    std::lock_guard lock(mutex_);
    // Skips the four characters "GET ", so "GET /morvex.exe HTTP/1.1" gives "/morvex.exe".
    const std::string path = r.request_line.substr(4, r.request_line.find(' ', 4) - 4);
    const auto found = replies_.find(path);
    if (found != replies_.end()) {
        // The delay applies to every known path; unknown paths get an immediate 404.
        return {found->second, server_delay_ms_};
    }
    return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
}

void ShopdeskRun::serve(const std::string& path, const std::string& reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = reply;
}

void ShopdeskRun::offer(int version, const std::string& name) {
    // offer(8, "cardNUV8.mq") gives a page naming edition 8 and a link to /files/cardNUV8.mq,
    // which serves kPluginBytes.
    serve("/version.html",
          ok("版本[" + std::to_string(version) + "] <a href=http://" + server_.authority() +
             "/files/" + name + "]>" + "名称[" + name + "]"));
    serve("/files/" + name, ok(kPluginBytes));
}

void ShopdeskRun::put(const std::string& path, const std::string& bytes) {
    // The parent folder is taken up to the last backslash.
    helpers::make_directory_path(path.substr(0, path.find_last_of('\\')));
    ASSERT_TRUE(platform::write_file_atomic(path, bytes)) << path;
}

RunOutput ShopdeskRun::run(const std::vector<std::string>& script, std::vector<std::string> extra,
                           const test_support::ExpectedErrors& expected) {
    std::string text;
    for (const std::string& line : script) {
        // Script lines are written in GBK in the tests and converted to UTF-8 for the program.
        text += platform::gbk_to_utf8(line) + "\n";
    }
    const std::string file = scripts_.file("script.txt");
    EXPECT_TRUE(platform::write_file_atomic(file, text));
    std::vector<std::string> argv = {program_, "--script", file, "--json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    RunOutput result;
    result.process = platform::run_process(argv, {}, {}, env_, std::chrono::seconds(120));
    result.lines = json_lines(result.process.out);
    test_support::check_error_lines(result.process.out, result.process.err, expected);
    return result;
}

}  // namespace shopdesk_run
