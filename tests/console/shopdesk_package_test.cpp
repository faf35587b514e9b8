// The deliverable as an operator gets it: the zip of the Windows build, unzipped into an empty
// folder before this program runs (ctest's shopdesk_package_unzip). It holds exactly the two
// programs, the guide and the checksums; the checksums match; the programs are stripped with a
// debug link; shopdesk.exe carries the tray icon; the guide is readable in Notepad and names the
// addresses the console uses. The stand-in host loads the packaged plug-in and answers a chat
// message with it. Last, the console runs there by script against a loopback server (its first
// start: the host program and the plug-in edition downloaded, the window opened, the tray menu's
// 退出, exit 0), which adds its data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/sha256.h"
#include "console/console_files.h"
#include "console/console_pictures.h"
#include "console/host_control.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/modules.h"
#include "tests/console/shopdesk_run.h"
#include "tests/scenario/morvex_run.h"
#include "tests/support/temp_folder.h"
#include "ui/pictures.h"

namespace console {
namespace {

using shopdesk_run::file_names;
using shopdesk_run::gbk;
using shopdesk_run::Json;
using shopdesk_run::kHostBytes;
using shopdesk_run::kPluginBytes;
using shopdesk_run::read;
using shopdesk_run::RunOutput;
using shopdesk_run::slashes;

constexpr std::uint32_t kIconResource = 3;        // RT_ICON
constexpr std::uint32_t kIconGroupResource = 14;  // RT_GROUP_ICON

const std::vector<std::string> kPackageFiles = {"GUIDE.txt", "SHA256SUMS", "cardbot.dll",
                                                "shopdesk.exe"};

// A path relative to the test program's folder, made absolute without "..".
std::string from_bin(const std::string& relative) {
    std::filesystem::path path = std::filesystem::weakly_canonical(
        test_support::fs_path(platform::executable_directory()) / relative);
    const std::u8string text = path.make_preferred().u8string();
    return platform::utf8_to_gbk(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::string utf8(const std::string& gbk_text) {
    return platform::gbk_to_utf8(gbk_text);
}

// Little-endian numbers of a PE file; 0 past its end.
std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value =
            (value << 8) | (at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0);
    }
    return value;
}

// The bytes of resource (type, id) in a 32-bit PE file, first language; empty when absent.
std::string_view pe_resource(std::string_view pe, std::uint32_t type, std::uint32_t id) {
    const std::size_t header = le(pe, 0x3C, 4);
    const std::size_t optional = header + 24;
    const std::size_t sections = optional + le(pe, header + 20, 2);
    const std::uint32_t root_rva = le(pe, optional + 112, 4);
    // An address of the image as an offset in the file.
    auto file_offset = [&](std::uint32_t rva) -> std::size_t {
        for (std::size_t i = 0; i < le(pe, header + 6, 2); ++i) {
            const std::size_t section = sections + 40 * i;
            const std::uint32_t start = le(pe, section + 12, 4);
            if (rva >= start && rva < start + le(pe, section + 16, 4)) {
                return le(pe, section + 20, 4) + (rva - start);
            }
        }
        return pe.size();
    };
    const std::size_t root = file_offset(root_rva);
    // The entry of a directory (offset from the root) with the id, or the first when id is 0.
    auto entry = [&](std::size_t directory, std::uint32_t wanted) -> std::optional<std::uint32_t> {
        const std::size_t at = root + directory;
        const std::size_t count = le(pe, at + 12, 2) + le(pe, at + 14, 2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = at + 16 + 8 * i;
            if (wanted == 0 || le(pe, e, 4) == wanted) {
                return le(pe, e + 4, 4);
            }
        }
        return std::nullopt;
    };
    const auto by_type = entry(0, type);
    const auto by_id = by_type ? entry(*by_type & 0x7FFFFFFF, id) : std::nullopt;
    const auto language = by_id ? entry(*by_id & 0x7FFFFFFF, 0) : std::nullopt;
    if (!language || (*language & 0x80000000) != 0) {
        return {};
    }
    const std::size_t data = root + *language;
    const std::size_t offset = file_offset(le(pe, data, 4));
    const std::size_t size = le(pe, data + 4, 4);
    return offset <= pe.size() && size <= pe.size() - offset ? pe.substr(offset, size)
                                                             : std::string_view();
}

class ShopdeskPackage : public shopdesk_run::ShopdeskRun {
  protected:
    ShopdeskPackage() : folder_(from_bin(SHOPDESK_PACKAGE_FOLDER_FROM_BIN)) {
        program_ = helpers::join_path(folder_, "shopdesk.exe");
    }
    // The folder holds the zip's files alone (ctest's shopdesk_package_unzip unzips it afresh;
    // the console's run, the last test, adds its data folder).
    testing::AssertionResult fresh() const {
        const std::vector<std::string> names = file_names(folder_);
        if (names == kPackageFiles) {
            return testing::AssertionSuccess();
        }
        testing::AssertionResult failure = testing::AssertionFailure();
        failure << "the package's folder holds:";
        for (const std::string& name : names) {
            failure << " " << utf8(name);
        }
        return failure;
    }
    std::string file(const std::string& name) const { return folder_ + "\\" + name; }

    std::string folder_;
};

// The zip's files, their checksums, the stripped programs and the guide.
TEST_F(ShopdeskPackage, HoldsTheProgramsTheGuideAndMatchingChecksums) {
    ASSERT_TRUE(fresh());
    std::vector<std::string> listed;
    for (const std::string& line : gbk::split(read(file("SHA256SUMS")), "\n")) {
        if (line.empty()) {
            continue;
        }
        ASSERT_EQ(line.size() > 66 ? line.substr(64, 2) : "", "  ") << line;
        const std::string name = line.substr(66);
        EXPECT_EQ(line.substr(0, 64), helpers::sha256_hex(read(file(name)))) << name;
        listed.push_back(name);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"cardbot.dll", "shopdesk.exe", "GUIDE.txt"}));

    for (const char* name : {"cardbot.dll", "shopdesk.exe"}) {
        SCOPED_TRACE(name);
        const std::string stripped = read(file(name));
        const std::string built = read(helpers::join_path(platform::executable_directory(), name));
        ASSERT_EQ(stripped.substr(0, 2), "MZ");
        EXPECT_LT(stripped.size(), built.size());
        EXPECT_EQ(stripped.find(".debug_info"), std::string::npos) << "debug sections left";
        EXPECT_NE(stripped.find(std::string(name) + ".debug"), std::string::npos)
            << "no debug link";
    }

    // shopdesk.exe's icon (resource 1): the tray icon's three images, the 128 one first.
    const std::string program = read(file("shopdesk.exe"));
    const std::string_view group = pe_resource(program, kIconGroupResource, 1);
    ASSERT_EQ(group.size(), 6u + 3 * 14) << "no icon group 1";
    EXPECT_EQ(le(group, 4, 2), 3u);
    EXPECT_EQ(le(group, 6, 1), 128u);
    register_console_pictures();
    const std::string_view ico = ui::picture_bytes(kTrayIconPicture);
    EXPECT_EQ(pe_resource(program, kIconResource, le(group, 6 + 12, 2)),
              ico.substr(le(ico, 6 + 12, 4), le(ico, 6 + 8, 4)))
        << "the 128 x 128 image is not the tray icon's";

    // The guide: UTF-8 with a byte-order mark, CRLF line ends, the addresses the console uses
    // when the environment names none.
    const std::string guide = read(file("GUIDE.txt"));
    ASSERT_EQ(guide.substr(0, 3), "\xEF\xBB\xBF");
    for (std::size_t at = guide.find('\n'); at != std::string::npos;
         at = guide.find('\n', at + 1)) {
        ASSERT_EQ(guide[at - 1], '\r') << "a line end without CR at " << at;
    }
    EXPECT_EQ(guide.find('@'), std::string::npos) << "a placeholder left";
    for (const char* variable :
         {"SHOPDESK_VERSION_URL", "SHOPDESK_BUCKET_URL", "SHOPDESK_BUCKET_DOMAIN"}) {
        ASSERT_FALSE(platform::get_env(variable)) << variable;
    }
    const ConsoleAddresses defaults = console_addresses();
    const std::vector<std::string> named = {
        "shopdesk-" SHOPDESK_VERSION "-symbols.zip",
        "SHOPDESK_VERSION_URL",
        "默认 " + defaults.version_url + "\r\n",
        "SHOPDESK_BUCKET_URL",
        "默认 " + defaults.bucket_url + "\r\n",
        "SHOPDESK_BUCKET_DOMAIN",
        "默认 " + defaults.bucket_domain + "\r\n",
        "把 cardbot.dll 复制到宿主程序 Morvex 的插件文件夹",
        "把 shopdesk.exe 放进一个单独的文件夹",
        "右击它，在插件菜单里点“★ 设置 ★”",
        "morvex.exe  →  data\\Morvex.exe",
    };
    for (const std::string& text : named) {
        EXPECT_NE(guide.find(utf8(text)), std::string::npos) << utf8(text);
    }
}

// The packaged plug-in, stripped, loads into the stand-in host and answers a message.
TEST_F(ShopdeskPackage, HostLoadsThePackagedPlugin) {
    ASSERT_TRUE(fresh());
    test_support::TempFolder host_run("package_host");
    test_support::TempFolder scratch("package_events");
    const shop::WindowRun run = shop::run_window_script(
        host_run.path(), scratch.path(),
        {utf8(R"({"private":{"from":"wxid_a","text":"菜单","nick":"张三"}})")},
        "2026-03-04 05:06:07", {"--plugin", file("cardbot.dll")});
    ASSERT_FALSE(run.sends.empty()) << run.err;
    EXPECT_EQ(run.sends.front().args.at(0), "wxid_a");
    EXPECT_TRUE(fresh()) << "the host wrote beside the plug-in";
}

// The console's first start in the package's folder: the host program and the newer plug-in
// edition come from the loopback server into data\, the window opens, the host is started, and
// the tray menu's 退出 ends the run with 0. Nothing else is written beside the program.
TEST_F(ShopdeskPackage, ConsoleRunsFromTheUnzippedFolder) {
    ASSERT_TRUE(fresh());
    serve("/morvex.exe", test_support::ok(kHostBytes));
    offer(8, "cardNUV8.mq");
    const RunOutput result = run({
        R"({"ui":"answers","queue":["menu:8"]})",
        R"({"ui":"tray","action":"right_click"})",
    });
    EXPECT_TRUE(result.exit_zero_last()) << result.process.out << result.process.err;
    EXPECT_EQ(result.opened_captions(),
              (std::vector<std::string>{"更新->微信框架", "更新->Nuv 8"}));
    bool console_opened = false;
    for (const Json& j : result.lines) {
        console_opened |= j.value("ui", "") == "window" &&
                          j.value("title", "") == "ConsoleWindow" &&
                          j.value("event", "") == "opened";
    }
    EXPECT_TRUE(console_opened) << result.process.out;

    const DataFolders folders = data_folders(folder_);
    EXPECT_EQ(read(folders.host + kHostProgramFile), kHostBytes);
    EXPECT_EQ(read(folders.plugin + "cardNUV8.mq"), kPluginBytes);
    const std::vector<Json> starts = result.with("start");
    ASSERT_EQ(starts.size(), 1u) << result.process.out;
    EXPECT_EQ(slashes(gbk(starts[0]["start"])), slashes(folders.host + kHostProgramFile));

    std::vector<std::string> after = kPackageFiles;
    after.push_back("data");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(file_names(folder_), after);
}

}  // namespace
}  // namespace console
