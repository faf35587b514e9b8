// Paths of the data folder, built from the run directory at each call, and the card folder held
// as a snapshot so that a change from the settings window never tears a reader's path.
#include "plugin/engine/core/data_paths.h"

#include <array>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "platform/modules.h"
#include "plugin/engine/core/engine_state.h"
#include "plugin/engine/core/snapshot.h"

namespace engine {
namespace {

// The folder set by set_card_folder; empty while the local key folder is in use.
Snapshot<std::string>& chosen_card_folder() {
    // Holds the path as published by set_card_folder, already ending in a separator; an empty
    // string means the local key folder is used.
    return core_state().card_folder;
}

constexpr std::string_view kDataFolderName = "\\Morvex-dk\\";

// The run directory + "\Morvex-dk\" + the parts, made with one allocation (files are asked for
// at every access).
std::string in_data_folder(std::string_view folder, std::string_view name = {}) {
    // The reserve covers every appended part, so the three appends below never reallocate.
    std::string path = platform::run_directory();
    path.reserve(path.size() + kDataFolderName.size() + folder.size() + name.size());
    path.append(kDataFolderName).append(folder).append(name);
    return path;
}

}  // namespace

std::string data_folder() {
    return in_data_folder({});
}
std::string user_folder() {
    return in_data_folder("user\\");
}
std::string data_files_folder() {
    return in_data_folder("data\\");
}
std::string local_card_folder() {
    return in_data_folder("key\\");
}
std::string config_folder() {
    return in_data_folder("Config\\");
}
std::string financial_folder() {
    return in_data_folder("financial\\");
}

std::vector<std::string> data_folders() {
    return {data_folder(),       user_folder(),   data_files_folder(),
            local_card_folder(), config_folder(), financial_folder()};
}

std::string config_ini() {
    return in_data_folder("Config.ini");
}
std::string user_ini() {
    return in_data_folder("user\\", "user.ini");
}
std::string levels_ini() {
    return in_data_folder("data\\", "代理.ini");
}
std::string lexicon_ini() {
    return in_data_folder("data\\", "词库.ini");
}
std::string fuzzy_ini() {
    return in_data_folder("data\\", "模糊.ini");
}
std::string sensitive_ini() {
    return in_data_folder("data\\", "敏感词.ini");
}
std::string mass_ini() {
    return in_data_folder("data\\", "群发.ini");
}
std::string ad_txt() {
    return in_data_folder("data\\", "广告.txt");
}

// The base name is the text before the first dot, with trailing spaces dropped, compared without
// ASCII case: "COM1.txt" gives "com1" and matches, "com10" has five characters and does not.
bool is_device_name(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kPlain = {"con",    "prn",    "aux",    "nul",
                                                               "clock$", "conin$", "conout$"};
    // Uses the GBK-aware find so that a dot byte inside a double-byte character is not taken as
    // the extension dot.
    const std::size_t dot = gbk::find(name, ".");
    std::string_view base = name.substr(0, dot == gbk::npos ? name.size() : dot);
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    // Seven characters is the longest device name ("conout$"), so any longer base cannot match.
    if (base.empty() || base.size() > 7) {
        return false;
    }
    const std::string lower = gbk::to_lower_ascii(base);
    for (std::string_view device : kPlain) {
        if (lower == device) {
            return true;
        }
    }
    return lower.size() == 4 &&
           (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) &&
           lower[3] >= '0' && lower[3] <= '9';
}

// Each single-byte control or reserved character becomes '_' ("a:b" gives "a_b"). Double-byte
// characters are copied whole, so a trail byte equal to '\\' or '|' is never replaced.
std::string file_name_part(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 1);
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = gbk::char_length(name, pos);
        const auto c = static_cast<unsigned char>(name[pos]);
        if (length == 1 && (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' ||
                            c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')) {
            out.push_back('_');
        } else {
            out.append(name.substr(pos, length));
        }
        pos += length;
    }
    // An empty result becomes "_", and a device name gets a leading '_' ("nul" gives "_nul"), so
    // the result is always a usable file name.
    if (out.empty()) {
        out = "_";
    } else if (is_device_name(out)) {
        out.insert(0, "_");
    }
    return out;
}

std::string with_final_separator(std::string_view folder) {
    std::string out(folder);
    if (out.empty()) {
        return out;
    }
    const std::size_t last = out.size() - 1;
    // A final '\\' or '/' byte that is the trail byte of a double-byte character is not a
    // separator, so one is still appended. Empty input stays empty, which callers read as the
    // local folder.
    const bool ends_with_separator =
        (out[last] == '\\' || out[last] == '/') && gbk::is_char_boundary(out, last);
    if (!ends_with_separator) {
        out.push_back('\\');
    }
    return out;
}

std::string card_folder() {
    const auto chosen = chosen_card_folder().get();
    return chosen->empty() ? local_card_folder() : *chosen;
}

// The folder must be published before mark_own_folders, which reads card_folder() to pass the new
// folder on.
void set_card_folder(std::string_view folder) {
    chosen_card_folder().publish(with_final_separator(folder));
    mark_own_folders();
}

void mark_own_folders() {
    const std::vector<std::string> own = {user_folder(), data_files_folder(), financial_folder()};
    ini::set_own_folders(own, card_folder());
}

// Resolves a shared-folder setting the same way set_card_folder would, without publishing it.
std::string card_folder_for(std::string_view shared_setting) {
    return shared_setting.empty() ? local_card_folder() : with_final_separator(shared_setting);
}

// Both card folder sources end in a separator, so the file name is appended directly.
std::string key_ini() {
    return card_folder() + "key.ini";
}

}  // namespace engine
