// Running the shopdesk program by script (--script FILE --json) against a loopback server that
// plays the version page and the download bucket: the fixture that the program's tests and the
// package's test share. A derived fixture says which program runs (`program_`).
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/script_errors.h"
#include "tests/support/temp_folder.h"

namespace shopdesk_run {

using Json = nlohmann::json;

#ifdef _WIN32
inline constexpr const char* kProgram = "shopdesk.exe";
#else
inline constexpr const char* kProgram = "shopdesk";
#endif

inline const std::string kHostBytes = "MZ host program";
inline const std::string kPluginBytes = "new plug-in edition NUV8";

// A file's bytes ("" when it cannot be read).
std::string read(const std::string& path);
// Paths compared with either separator (the run directory comes in both forms natively).
std::string slashes(std::string path);
// A JSON text as GBK ("" for anything else).
std::string gbk(const Json& value);
// A control of a dump line (a null value when the dump has no such control).
const Json& control(const Json& dump, const std::string& gbk_name);
// A list view's rows in a dump, cells as GBK.
std::vector<std::vector<std::string>> rows(const Json& list);
// A program's output, one JSON value a line.
std::vector<Json> json_lines(const std::string& out);
// The names in a folder (GBK), sorted.
std::vector<std::string> file_names(const std::string& folder);

// What one run printed, line by line.
struct RunOutput {
    platform::ProcessResult process;
    std::vector<Json> lines;

    // The captions of the download windows opened, in order.
    std::vector<std::string> opened_captions() const;
    std::vector<Json> with(const char* member) const;
    // Exit code 0 and {"exit":0} as the last line.
    bool exit_zero_last() const;
};

class ShopdeskRun : public ::testing::Test {
  protected:
    ShopdeskRun();

    test_support::Reply answer(const test_support::Received& r);
    void serve(const std::string& path, const std::string& reply);
    // A page offering edition `version` as `name` under files/.
    void offer(int version, const std::string& name);
    // Writes a file, making its folder.
    void put(const std::string& path, const std::string& bytes);
    // Runs `program_` with the script (lines GBK here, UTF-8 in the file) and `extra`
    // arguments. Error lines and error output other than `expected` fail the test.
    RunOutput run(const std::vector<std::string>& script, std::vector<std::string> extra = {},
                  const test_support::ExpectedErrors& expected = {});

    std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    int server_delay_ms_ = 0;  // before each reply
    test_support::LoopbackServer server_;
    test_support::TempFolder scripts_;
    test_support::TempFolder windows_;
    std::string program_;
    // The run's environment: the addresses pointed at the server, MORVEX_WINDOWS at windows_.
    std::map<std::string, std::string> env_;
};

}  // namespace shopdesk_run
