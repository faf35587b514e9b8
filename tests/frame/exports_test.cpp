// The 21 exports: their shims, their texts, and (on Windows) the DLL's export directory and the
// stdcall convention of every export.
#include "plugin/frame/exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/thread_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host_call.h"
#include "platform/modules.h"
#include "platform/threads.h"
#include "plugin/frame/plugin_frame.h"
#include "tests/support/host_abi_fake.h"
#include "tests/support/temp_folder.h"

namespace {

// Compared byte for byte with what info() returns, both when called in process and when called
// through the loaded library's stdcall entry, so a change to the export's text must be made here
// too; its lines are separated and ended by CRLF.
const std::string kInfoText =
    "Tarvi\xB7\xA2\xBF\xA8\r\n4.1.0\r\nTarvi\r\n"
    "\xB9\xB4\xD1\xA1\xB1\xBE\xB2\xE5\xBC\xFE \xA1\xFA \xD3\xD2\xBB\xF7 \xA1\xFA "
    "\xA1\xEE\xC9\xE8\xD6\xC3\xA1\xEE\r\n1\r\n50\r\n";
// The exact _menuinfo() text: CRLF-ended lines, one of which is a lone "-".
const std::string kMenuText =
    "\xA1\xEF \xC9\xE8\xD6\xC3 \xA1\xEF\r\n-\r\n\xA1\xEF \xB8\xFC\xD0\xC2 \xA1\xEF\r\n"
    "\xA1\xEF \xB9\xD8\xD3\xDA \xA1\xEF\r\n";

// The exports in ordinal order, with their number of 32-bit arguments.
struct ExportEntry {
    // Undecorated export name, as it must appear in the library's symbol table and export
    // directory.
    const char* name;
    // How many 32-bit stack arguments the stdcall test pushes; only 0, 3, 4, 5, 6 and 8 have a
    // case there, and any other count fails that test.
    int argument_count;
};
// The order is checked: the export-directory test expects the i-th name here to be the i-th name
// in the file, with ordinal i + 1, and strictly ascending by bytes. So a new export must be
// inserted in byte order ('_' then upper case sorts before lower case, and "info" comes last
// because '_' is below 'i'), and the count must match the checked function count of 21.
constexpr std::array<ExportEntry, 21> kExports = {{
    {"_Accept", 3},
    {"_RequestFriend", 5},
    {"_exitapp", 0},
    {"_exitprogram", 0},
    {"_groupIncrease", 4},
    {"_groupMemberDecrease", 5},
    {"_groupMemberIncrease", 5},
    {"_groupmsg", 8},
    {"_menu1", 0},
    {"_menu2", 0},
    {"_menu3", 0},
    {"_menu4", 0},
    {"_menu5", 0},
    {"_menuinfo", 0},
    {"_privatemsg", 8},
    {"_publicmsg", 6},
    {"_redmsg", 3},
    {"_starapp", 0},
    {"_starprogram", 0},
    {"_transfer", 5},
    {"info", 0},
}};

// Points the plug-in's run directory (MORVEX_RUN_DIR) at a fresh folder while it lives, so that
// the start-up worker writes its data folder there.
class ScopedRunDirectory {
  public:
    // folder_ is constructed before this body runs, so the variable points at an existing folder
    // from the start.
    ScopedRunDirectory() { platform::set_env("MORVEX_RUN_DIR", folder_.path()); }
    // Unsets the variable rather than restoring an earlier value.
    ~ScopedRunDirectory() { platform::unset_env("MORVEX_RUN_DIR"); }
    // Not copyable, so the variable is unset and the folder removed exactly once.
    ScopedRunDirectory(const ScopedRunDirectory&) = delete;
    ScopedRunDirectory& operator=(const ScopedRunDirectory&) = delete;

  private:
    // As a member it is destroyed after the destructor body, so the variable is gone before the
    // folder is.
    test_support::TempFolder folder_{"cardbot_frame_run"};
};

// Each test starts with fresh globals and an empty record of host calls.
class ExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cardbot::create_globals();
        host_abi_fake::reset();
    }
    // Stops and joins every worker a test started (for example by _starapp) within 10 seconds, so
    // none outlives its test; the fake is then cleared again.
    void TearDown() override {
        helpers::stop_all_threads();
        helpers::join_all_threads(std::chrono::seconds(10));
        host_abi_fake::reset();
    }
};

TEST_F(ExportsTest, InfoAndMenuTextsAreExactAndStayUntilTheNextCall) {
    const char* first = info();
    // Copied before the second call, since the returned pointer is only held to stay valid until
    // the next call.
    const std::string first_copy = first;
    EXPECT_EQ(first_copy, kInfoText);
    EXPECT_EQ(std::string(info()), first_copy);  // the same text again

    const char* menu = _menuinfo();
    const std::string menu_copy = menu;
    EXPECT_EQ(menu_copy, kMenuText);
    EXPECT_EQ(std::string(_menuinfo()), menu_copy);
    // An empty call record shows that neither export reached the host.
    EXPECT_TRUE(host_abi_fake::take_calls().empty());  // neither calls the host
}

TEST_F(ExportsTest, ShimHandsTheBodyOwnCopiesAndNullAsEmpty) {
    std::vector<std::string> seen;
    const char* given = "原文";
    // call_with_copies gives the body one mutable std::string per const char* argument, with null
    // read as "", and returns the body's result.
    const int result = cardbot::call_with_copies(
        [&seen](auto&... texts) {
            (seen.push_back(texts), ...);
            ((texts = "changed"), ...);  // a body may replace its copies
            return 42;
        },
        given, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(seen, (std::vector<std::string>{"原文", "", "", "", "", "", "", ""}));
    EXPECT_STREQ(given, "原文");
    // With no text arguments the body still runs, and its value comes back unchanged.
    EXPECT_EQ(cardbot::call_with_copies([] { return 7; }), 7);
}

TEST_F(ExportsTest, EveryExportTakesNullTextsAndReturnsZero) {
    EXPECT_EQ(_privatemsg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(_groupmsg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(_publicmsg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(_RequestFriend(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(_groupMemberDecrease(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(_groupMemberIncrease(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(_groupIncrease(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(_transfer(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(_redmsg(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(_exitapp(), 0);
    EXPECT_EQ(_exitprogram(), 0);
    EXPECT_EQ(_starprogram(), 0);
    // None of the exports above calls the host with null arguments.
    EXPECT_TRUE(host_abi_fake::take_calls().empty());

    // _Accept is the one export here that calls the host: a single "start" with the null text as
    // "" and the int 0 as "0".
    EXPECT_EQ(_Accept(nullptr, nullptr, 0), 0);
    EXPECT_EQ(host_abi_fake::take_calls(),
              (std::vector<host_abi_fake::Call>{{"start", {"", "0"}}}));
}

// _exitapp stops the plug-in before the host unloads it: every worker is told to stop and its
// thread has ended when the export returns. The plug-in stays usable afterwards.
TEST_F(ExportsTest, ExitAppEndsEveryWorkerBeforeItReturns) {
    // Each of the three workers waits up to an hour for its stop signal, so ended reaches 3 at
    // once only if _exitapp both signals and joins them.
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helpers::start_thread(
            [&ended](const platform::StopToken& stop, int) {
                stop.wait_for(std::chrono::hours(1));
                ++ended;
            },
            0));
    }
    EXPECT_EQ(_exitapp(), 0);
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(helpers::live_thread_count(), 0u);
    // A zero timeout passes only if no platform worker thread is left.
    EXPECT_TRUE(platform::wait_for_worker_threads_to_exit(std::chrono::milliseconds(0)));

    // After _exitapp a new worker must still start and run.
    std::atomic<bool> ran{false};
    const helpers::ThreadHandle after =
        helpers::start_thread([&ran](const platform::StopToken&, int) { ran = true; }, 0);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->join(std::chrono::seconds(30)));
    EXPECT_TRUE(ran.load());
}

// Each menu entry returns 0 without calling the host.
TEST_F(ExportsTest, MenuEntriesReturnAtOnce) {
    for (auto menu : {&_menu1, &_menu2, &_menu3, &_menu4, &_menu5}) {
        EXPECT_EQ(menu(), 0);
    }
    EXPECT_TRUE(host_abi_fake::take_calls().empty());
}

TEST_F(ExportsTest, StartReturnsAtOnceAndItsWorkersFinish) {
    // Keeps the data folder that the start-up worker writes inside a temporary folder.
    const ScopedRunDirectory run_directory;
    EXPECT_EQ(_starapp(), 0);
    // A second start must also return at once.
    EXPECT_EQ(_starapp(), 0);
    // The workers of both calls must end within 10 seconds.
    EXPECT_TRUE(helpers::join_all_threads(std::chrono::seconds(10)));
}

// The built plug-in library, loaded as the host loads it.
std::string plugin_path() {
    const std::string folder = platform::executable_directory();
    // A leading '/' marks a POSIX path, which picks the separator; library_file_name turns the
    // base name into the platform's file name.
    return folder + (folder[0] == '/' ? "/" : "\\") + platform::library_file_name("cardbot");
}

TEST(PluginLibrary, ExportsEveryCallbackByName) {
    platform::Library library = platform::Library::open(plugin_path());
    ASSERT_TRUE(library.loaded()) << plugin_path();
    for (const ExportEntry& entry : kExports) {
        EXPECT_NE(library.symbol(entry.name), nullptr) << entry.name;
    }
    // The library's own copies of the frame's internals stay hidden.
    EXPECT_EQ(library.symbol("create_globals"), nullptr);
    // Called as the host calls it; the returned value is a pointer into the loaded library's
    // memory.
    const auto result = platform::call_stdcall(library.symbol("info"), {});
    ASSERT_NE(result.value, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.value)), kInfoText);
}

#if defined(_WIN32)

// Every export removes exactly the arguments it was given.
TEST(PluginLibrary, EveryExportIsStdcall) {
    // Every export is called with the same pointer to an empty string for each text argument;
    // stack_balanced tells whether the callee removed exactly what was pushed.
    host_abi_fake::reset();
    const ScopedRunDirectory run_directory;
    platform::Library library = platform::Library::open(plugin_path());
    ASSERT_TRUE(library.loaded());
    const char* text = "";
    const auto pointer = reinterpret_cast<std::uintptr_t>(text);
    // The threads _starapp starts (the menu entries start the window thread, which lives as long
    // as the plug-in).
    std::vector<std::uint32_t> threads_before;
    std::vector<std::uint32_t> started;
    for (const ExportEntry& entry : kExports) {
        // Only for _starapp, the thread ids are taken before and after the call so that its new
        // threads can be awaited before the run directory is removed.
        const bool starts_workers = std::string_view(entry.name) == "_starapp";
        if (starts_workers) {
            threads_before = platform::process_thread_ids();
        }
        const std::uintptr_t a = pointer;
        platform::HostCallResult result;
        void* function = library.symbol(entry.name);
        ASSERT_NE(function, nullptr) << entry.name;
        switch (entry.argument_count) {
            case 0:
                result = platform::call_stdcall(function, {});
                break;
            case 3:
                // The third argument is a plain 0, read as _Accept's int.
                result = platform::call_stdcall(function, {a, a, 0});  // _Accept's int, _redmsg
                break;
            case 4:
                result = platform::call_stdcall(function, {a, a, a, a});
                break;
            case 5:
                result = platform::call_stdcall(function, {a, a, a, a, a});
                break;
            case 6:
                result = platform::call_stdcall(function, {a, a, a, a, a, a});
                break;
            case 8:
                result = platform::call_stdcall(function, {a, a, a, a, a, a, a, a});
                break;
            default:
                FAIL() << entry.name;
        }
        EXPECT_TRUE(result.stack_balanced) << entry.name;
        if (starts_workers) {
            for (std::uint32_t id : platform::process_thread_ids()) {
                if (std::find(threads_before.begin(), threads_before.end(), id) ==
                    threads_before.end()) {
                    started.push_back(id);
                }
            }
        }
    }
    // Let the start-up worker of _starapp finish before its run directory goes.
    EXPECT_TRUE(platform::wait_for_threads_to_end(started, std::chrono::seconds(10)));
    // Clears the host calls this test's exports recorded.
    host_abi_fake::reset();
}

// The export directory of cardbot.dll, read from the file's bytes.
struct ExportDirectory {
    std::string module_name;
    // Added to an entry of name_ordinals to give the ordinal of that name.
    std::uint32_t ordinal_base = 0;
    std::uint32_t function_count = 0;
    std::vector<std::string> names;
    std::vector<std::uint16_t> name_ordinals;  // index into the address table, per name
};

// Reads little-endian fields straight from the file bytes; a read past the end clears ok_ and
// yields 0, so the later reads see zeros and read_exports returns false.
class PeReader {
  public:
    explicit PeReader(std::string bytes) : bytes_(std::move(bytes)) {}

    bool read_exports(ExportDirectory& out) {
        // Offset 0x3C of the DOS header holds the file offset of the PE signature.
        const std::uint32_t pe = u32(0x3C);
        if (!ok_ || bytes_.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
            return false;
        }
        // 0x14C in the machine field marks an i386 image.
        if (u16(pe + 4) != 0x14C) {  // i386
            return false;
        }
        sections_ = u16(pe + 6);
        // The optional header follows the 4-byte signature and the 20-byte file header; the size
        // of the optional header is read from pe + 20 and locates the section table.
        const std::uint32_t optional = pe + 24;
        section_table_ = optional + u16(pe + 20);
        if (u16(optional) != 0x10B) {  // PE32
            return false;
        }
        // In a PE32 optional header, offset 96 is the first data-directory entry, the RVA of the
        // export table.
        const std::uint32_t directory = offset(u32(optional + 96));
        // Export directory fields: name RVA at +12, ordinal base at +16, function count at +20,
        // name count at +24, name-pointer table at +32, ordinal table at +36.
        out.module_name = text(offset(u32(directory + 12)));
        out.ordinal_base = u32(directory + 16);
        out.function_count = u32(directory + 20);
        const std::uint32_t name_count = u32(directory + 24);
        const std::uint32_t names = offset(u32(directory + 32));
        const std::uint32_t ordinals = offset(u32(directory + 36));
        // Stops at the first bad read instead of pushing zeros for the remaining names.
        for (std::uint32_t i = 0; i < name_count && ok_; ++i) {
            out.names.push_back(text(offset(u32(names + 4 * i))));
            out.name_ordinals.push_back(u16(ordinals + 2 * i));
        }
        return ok_;
    }

  private:
    std::uint32_t byte(std::size_t at) {
        if (at >= bytes_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<unsigned char>(bytes_[at]);
    }
    std::uint16_t u16(std::size_t at) {
        // Example: bytes 4C 01 give 0x014C.
        return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
    }
    std::uint32_t u32(std::size_t at) {
        return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    // Collects bytes up to the NUL terminator, or up to the end of the bytes if none is found.
    std::string text(std::size_t at) {
        std::string value;
        while (ok_ && byte(at) != 0) {
            value += static_cast<char>(byte(at++));
        }
        return value;
    }
    // File offset of a relative virtual address, through the section table.
    std::uint32_t offset(std::uint32_t rva) {
        for (std::uint32_t i = 0; i < sections_; ++i) {
            // Section headers are 40 bytes each: virtual size at +8, virtual address at +12, raw
            // size at +16, raw-data pointer at +20.
            const std::uint32_t header = section_table_ + 40 * i;
            const std::uint32_t address = u32(header + 12);
            // The larger of the two sizes is used, so an RVA inside either extent is accepted.
            const std::uint32_t size = std::max(u32(header + 8), u32(header + 16));
            if (rva >= address && rva < address + size) {
                // Example: RVA 0x3010 in a section at 0x3000 whose raw data starts at 0x1400 maps
                // to file offset 0x1410.
                return rva - address + u32(header + 20);
            }
        }
        // An RVA that lies in no section fails the whole read.
        ok_ = false;
        return 0;
    }

    std::string bytes_;
    bool ok_ = true;
    std::uint32_t sections_ = 0;
    std::uint32_t section_table_ = 0;
};

TEST(PluginLibrary, ExportDirectoryNamesTheModuleAndNumbersTheNamesInByteOrder) {
    std::string bytes;
    ASSERT_TRUE(platform::read_file(plugin_path(), bytes));
    ExportDirectory directory;
    ASSERT_TRUE(PeReader(bytes).read_exports(directory));
    EXPECT_EQ(directory.module_name, "cardbot");
    EXPECT_EQ(directory.ordinal_base, 1u);
    EXPECT_EQ(directory.function_count, 21u);
    ASSERT_EQ(directory.names.size(), kExports.size());
    for (std::size_t i = 0; i < kExports.size(); ++i) {
        // Undecorated names (no "@n", no extra "_"), ordinal i + 1 for the i-th name.
        EXPECT_EQ(directory.names[i], kExports[i].name);
        // With base 1, the i-th name must point at address-table index i, giving ordinal i + 1.
        EXPECT_EQ(directory.ordinal_base + directory.name_ordinals[i], i + 1) << kExports[i].name;
        if (i > 0) {
            // The PE format requires the export name table to be sorted in ascending order.
            EXPECT_LT(directory.names[i - 1], directory.names[i]);  // byte order
        }
    }
}

#endif  // _WIN32

}  // namespace
