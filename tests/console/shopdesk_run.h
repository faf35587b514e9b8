// The shopdesk program run by scripts (--script --json) in a run directory of its own, against
// a loopback server that plays the version page and the download bucket: the fixture and the
// readers of what a run printed, shared by the program's test files.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "console/console_files.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/script_errors.h"
#include "tests/support/temp_folder.h"

namespace console::program_test {

using Json = nlohmann::json;
using test_support::LoopbackServer;
using test_support::ok;
using test_support::Received;
using test_support::Reply;
using test_support::TempFolder;

#ifdef _WIN32
constexpr const char* kProgram = "shopdesk.exe";
#else
constexpr const char* kProgram = "shopdesk";
#endif

inline const std::string kHostBytes = "MZ host program";
inline const std::string kPluginBytes = "new plug-in edition NUV8";

inline std::string read(const std::string& path) {
    std::string bytes;
    platform::read_file(path, bytes);
    return bytes;
}

// Paths compared with either separator (the run directory comes in both forms natively).
inline std::string slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

inline std::string gbk(const Json& value) {
    return value.is_string() ? platform::utf8_to_gbk(value.get<std::string>()) : std::string();
}

// A program's output, one JSON value a line.
inline std::vector<Json> json_lines(const std::string& out) {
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
        start = end + 1;
    }
    return lines;
}

// What one run printed, line by line.
struct RunOutput {
    platform::ProcessResult process;
    std::vector<Json> lines;

    std::vector<std::string> opened_captions() const {
        std::vector<std::string> captions;
        for (const Json& j : lines) {
            if (j.value("ui", "") == "window" && j.value("event", "") == "opened" &&
                j.value("title", "") == "UpdateDownloadWindow") {
                captions.push_back(gbk(j["caption"]));
            }
        }
        return captions;
    }
    std::vector<Json> with(const char* member) const {
        std::vector<Json> found;
        for (const Json& j : lines) {
            if (j.contains(member)) {
                found.push_back(j);
            }
        }
        return found;
    }
    // The lines {"ui":kind,...}, in order.
    std::vector<Json> ui(const std::string& kind) const {
        std::vector<Json> found;
        for (const Json& j : lines) {
            if (j.is_object() && j.value("ui", "") == kind) {
                found.push_back(j);
            }
        }
        return found;
    }
    bool exit_zero_last() const {
        return process.exit_code == 0 && !lines.empty() && lines.back() == Json{{"exit", 0}};
    }
};

// A run directory holding a copy of the program, and the server that plays version page and
// download bucket.
class ShopdeskProgram : public ::testing::Test {
  protected:
    ShopdeskProgram()
        : server_([this](const Received& r) { return answer(r); }),
          run_("shopdesk_run"),
          scripts_("shopdesk_script"),
          windows_("shopdesk_windows") {
        folders_ = data_folders(run_.path());
        program_ = helpers::join_path(run_.path(), kProgram);
        std::filesystem::copy_file(
            test_support::fs_path(helpers::join_path(platform::executable_directory(), kProgram)),
            test_support::fs_path(program_));
        env_ = {{"SHOPDESK_VERSION_URL", server_.url("/version.html")},
                {"SHOPDESK_BUCKET_URL", server_.url("/")},
                {"SHOPDESK_BUCKET_DOMAIN", server_.authority()},
                {"MORVEX_WINDOWS", windows_.path()}};
    }

    Reply answer(const Received& r) {
        std::lock_guard lock(mutex_);
        const std::string path = r.request_line.substr(4, r.request_line.find(' ', 4) - 4);
        const auto found = replies_.find(path);
        if (found != replies_.end()) {
            return {found->second, server_delay_ms_};
        }
        return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
    }
    void serve(const std::string& path, const std::string& reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = reply;
    }
    // A page offering edition `version` as `name` under files/.
    void offer(int version, const std::string& name) {
        serve("/version.html",
              ok("版本[" + std::to_string(version) + "] <a href=http://" + server_.authority() +
                 "/files/" + name + "]>" + "名称[" + name + "]"));
        serve("/files/" + name, ok(kPluginBytes));
    }
    void put(const std::string& path, const std::string& bytes) {
        helpers::make_directory_path(path.substr(0, path.find_last_of('\\')));
        ASSERT_TRUE(platform::write_file_atomic(path, bytes)) << path;
    }
    // The script's lines are GBK here and UTF-8 in the file. Error lines and error output other
    // than `expected` fail the test.
    RunOutput run(const std::vector<std::string>& script, std::vector<std::string> extra = {},
                  const test_support::ExpectedErrors& expected = {}) {
        std::string text;
        for (const std::string& line : script) {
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
    std::vector<std::string> plugin_files() {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(test_support::fs_path(folders_.plugin), error)) {
            const std::u8string name = entry.path().filename().u8string();
            names.push_back(platform::utf8_to_gbk(
                std::string_view(reinterpret_cast<const char*>(name.data()), name.size())));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    int server_delay_ms_ = 0;  // before each reply
    LoopbackServer server_;
    TempFolder run_;
    TempFolder scripts_;
    TempFolder windows_;
    DataFolders folders_;
    std::string program_;
    std::map<std::string, std::string> env_;
};

}  // namespace console::program_test
