// Paths of the data folder, built from the run directory at each call, and the card folder held
// as a snapshot so that a change from the settings window never tears a reader's path.
#include "plugin/engine/data_paths.h"

#include "common/gbk_text.h"
#include "platform/modules.h"
#include "plugin/engine/snapshot.h"

namespace engine {
namespace {

// The folder set by set_card_folder; empty while the local key folder is in use.
Snapshot<std::string>& chosen_card_folder() {
    static Snapshot<std::string> folder;
    return folder;
}

std::string in_data_folder(std::string_view name) {
    std::string path = data_folder();
    path += name;
    return path;
}

}  // namespace

std::string data_folder() {
    return platform::run_directory() + "\\Morvex-dk\\";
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
    return user_folder() + "user.ini";
}
std::string levels_ini() {
    return data_files_folder() + "代理.ini";
}
std::string lexicon_ini() {
    return data_files_folder() + "词库.ini";
}
std::string fuzzy_ini() {
    return data_files_folder() + "模糊.ini";
}
std::string sensitive_ini() {
    return data_files_folder() + "敏感词.ini";
}
std::string mass_ini() {
    return data_files_folder() + "群发.ini";
}
std::string ad_txt() {
    return data_files_folder() + "广告.txt";
}

std::string with_final_separator(std::string_view folder) {
    std::string out(folder);
    if (out.empty()) {
        return out;
    }
    const std::size_t last = out.size() - 1;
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

void set_card_folder(std::string_view folder) {
    chosen_card_folder().publish(with_final_separator(folder));
}

std::string card_folder_for(std::string_view shared_setting) {
    return shared_setting.empty() ? local_card_folder() : with_final_separator(shared_setting);
}

std::string key_ini() {
    return card_folder() + "key.ini";
}

}  // namespace engine
