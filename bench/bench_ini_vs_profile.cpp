// The INI engine against the system's profile functions (GetPrivateProfileStringA /
// WritePrivateProfileStringA) on the same files in one run: reads of existing keys from a small
// settings file and from a user file of 10,000 sections, and writes that replace a key's value
// (each side on its own copy of the same bytes). Prints the time of one operation of each side
// and the ratio profile / engine. Plain timing with std::chrono; Windows build only, run by hand:
//   cmake/wine-run build/windows/bin/bench_ini_vs_profile.exe
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"

namespace {

using Clock = std::chrono::steady_clock;

// One target of a read or write; both sides are handed the same section and key names.
struct Key {
    std::string section;
    std::string key;
};

// Appends each of the 20 keys to `keys` as it writes it, so every key in `keys` is known to exist
// in the text.
std::string settings_text(std::vector<Key>& keys) {
    std::string text = "[设置]\r\n";
    for (int i = 0; i < 20; ++i) {
        const std::string key = "选项" + std::to_string(i);
        text += key + "=值" + std::to_string(i) + "\r\n";
        keys.push_back({"设置", key});
    }
    return text;
}

// Each user section holds six keys, but only the balance (for user 7, "7.25") goes into `keys`, so
// reads and writes always target 余额.
std::string users_text(int users, std::vector<Key>& keys) {
    std::string text;
    for (int i = 0; i < users; ++i) {
        const std::string section = "user" + std::to_string(i);
        text += "[" + section + "]\r\n昵称=昵称" + std::to_string(i) + "\r\n微信号=" + section +
                "\r\n代理=1\r\n余额=" + std::to_string(i) + ".25\r\n消费=0\r\n备注=无\r\n";
        keys.push_back({section, "余额"});
    }
    return text;
}

std::string profile_read(const std::string& path, const Key& k) {
    // One byte more than the longest value leaves room for the terminator; `n` counts the copied
    // characters without it, and a missing key yields the empty default.
    std::vector<char> buffer(ini::kMaxValueBytes + 1, '\0');
    const DWORD n = GetPrivateProfileStringA(k.section.c_str(), k.key.c_str(), "", buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path.c_str());
    return std::string(buffer.data(), n);
}

// Microseconds per call of `op` over `count` calls (after one call to warm up).
double time_per_call(int count, const std::function<void(int)>& op) {
    // The warm-up call runs outside the clock, so a first read that loads the file is not counted;
    // `count` must be positive or the division fails.
    op(0);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        op(i);
    }
    const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
    return spent.count() / count;
}

void report(const char* what, double engine_us, double profile_us) {
    // Above 1 means the engine is faster: 2 us for the engine and 10 us for the profile prints
    // 5.0x.
    std::printf("%-34s %12.2f %12.2f %9.1fx\n", what, engine_us, profile_us,
                profile_us / engine_us);
}

bool compare(const std::string& folder, const char* file, const char* label,
             const std::string& bytes, const std::vector<Key>& keys, int reads, int writes) {
    // Each side works on its own copy, so one side's writes never change the bytes the other side
    // reads.
    const std::string ours = folder + "\\" + file + "_engine.ini";
    const std::string theirs = folder + "\\" + file + "_profile.ini";
    if (!platform::write_file_atomic(ours, bytes) || !platform::write_file_atomic(theirs, bytes)) {
        std::printf("cannot write the files under %s\n", folder.c_str());
        return false;
    }
    // The fixed seed gives the same key sequence on every run. Reads and writes share `order`, and
    // writes use only its first `writes` entries, so `writes` must not exceed `reads`.
    std::mt19937 random(12345);
    std::vector<std::size_t> order(static_cast<std::size_t>(reads));
    for (std::size_t& index : order) {
        index = random() % keys.size();
    }

    // Both sides must agree before their times mean anything.
    for (std::size_t i = 0; i < keys.size(); i += keys.size() / 10 + 1) {
        if (ini::read(ours, keys[i].section, keys[i].key) != profile_read(theirs, keys[i])) {
            std::printf("%s: the two sides read different values\n", label);
            return false;
        }
    }

    const double read_engine = time_per_call(reads, [&](int i) {
        const Key& k = keys[order[static_cast<std::size_t>(i)]];
        // The volatile store keeps the read and its result from being optimized away.
        volatile std::size_t n = ini::read(ours, k.section, k.key).size();
        (void)n;
    });
    const double read_profile = time_per_call(reads, [&](int i) {
        volatile std::size_t n =
            profile_read(theirs, keys[order[static_cast<std::size_t>(i)]]).size();
        (void)n;
    });
    const double write_engine = time_per_call(writes, [&](int i) {
        const Key& k = keys[order[static_cast<std::size_t>(i)]];
        // Each write replaces the balance with "i.5", for example "42.5", so the file's size
        // barely changes across iterations.
        ini::write(ours, k.section, k.key, std::to_string(i) + ".5");
    });
    const double write_profile = time_per_call(writes, [&](int i) {
        const Key& k = keys[order[static_cast<std::size_t>(i)]];
        WritePrivateProfileStringA(k.section.c_str(), k.key.c_str(),
                                   (std::to_string(i) + ".5").c_str(), theirs.c_str());
    });
    // With every argument null except the file, the call flushes the system's cached copy of the
    // file; it runs after the timing, so the flush is not counted.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str());

    const std::string read_label = std::string(label) + ": read a key";
    const std::string write_label = std::string(label) + ": write a key";
    report(read_label.c_str(), read_engine, read_profile);
    report(write_label.c_str(), write_engine, write_profile);
    return true;
}

}  // namespace

int main() {
    std::random_device random;
    // The random suffix gives each run its own folder under the temporary directory.
    const std::string folder =
        platform::temp_directory() + "\\bench_ini_vs_profile_" + std::to_string(random());
    if (!platform::make_directories(folder)) {
        std::printf("cannot create %s\n", folder.c_str());
        return 1;
    }
    std::printf("%-34s %12s %12s %10s\n", "operation (us per call)", "INI engine", "profile",
                "ratio");

    std::vector<Key> settings_keys;
    const std::string settings = settings_text(settings_keys);
    std::vector<Key> user_keys;
    const std::string users = users_text(10000, user_keys);
    // The && skips the user-file comparison when the settings comparison fails; each file gets its
    // own read and write counts.
    const bool ok =
        compare(folder, "config", "Config.ini (20 keys)", settings, settings_keys, 20000, 500) &&
        compare(folder, "user", "user.ini (10,000 users)", users, user_keys, 2000, 100);

    std::error_code ignored;
    // Removal errors are ignored, so a leftover folder never changes the exit code.
    std::filesystem::remove_all(platform::native_path(folder), ignored);
    return ok ? 0 : 1;
}
