// Paths of the plug-in's data folder. Every path is built at each call from the run directory
// (platform::run_directory(), which honours MORVEX_RUN_DIR), so a test or a second installation
// that points the run directory elsewhere is followed at once; nothing is cached. Paths use '\'
// separators (the platform converts them); folder paths end with '\'.
//
//   <run>\Morvex-dk\              Config.ini
//   <run>\Morvex-dk\user\         user.ini, purchase logs
//   <run>\Morvex-dk\data\         代理.ini 词库.ini 模糊.ini 敏感词.ini 群发.ini 广告.txt, counters
//   <run>\Morvex-dk\key\          key.ini and the product files (unless the stock is shared)
//   <run>\Morvex-dk\Config\       created, never used
//   <run>\Morvex-dk\financial\    sales and transfer records
//
// card_folder is the folder of key.ini and of every product file: the local key folder or a
// shared folder set from Config.ini "共享卡密". It is held as an atomic snapshot; while nothing has
// been set (or after set_card_folder("")) it is the local key folder of the current run
// directory, never a relative path. A folder set without a final separator gets one.
//
// Own files: the files directly in user\, data\ and financial\ are written by this installation
// alone (the settings window runs in this process; the console keeps its own folders and never
// writes here; another installation shares at most the card folder). The INI cache looks at them
// on the disk once per check (a handler's first EngineLock, the settings menu, the start-up) and
// after this process changed a file, instead of at every access; a change by another program (a
// hand edit) is seen at the next check. Every other file is looked at on every access: those of
// the card folder and of the local key folder (which another installation may use as its shared
// folder), and Config.ini, the file an operator edits by hand (a shared folder typed into it),
// which is read only when the settings are loaded.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace engine {

std::string data_folder();        // <run>\Morvex-dk\ .
std::string user_folder();        // <run>\Morvex-dk\user\ .
std::string data_files_folder();  // <run>\Morvex-dk\data\ .
std::string local_card_folder();  // <run>\Morvex-dk\key\ .
std::string config_folder();      // <run>\Morvex-dk\Config\ .
std::string financial_folder();   // <run>\Morvex-dk\financial\ .
// The six folders above in the order the start-up creates them (data folder first).
std::vector<std::string> data_folders();

std::string config_ini();     // <run>\Morvex-dk\Config.ini
std::string user_ini();       // <run>\Morvex-dk\user\user.ini
std::string levels_ini();     // <run>\Morvex-dk\data\代理.ini
std::string lexicon_ini();    // <run>\Morvex-dk\data\词库.ini
std::string fuzzy_ini();      // <run>\Morvex-dk\data\模糊.ini
std::string sensitive_ini();  // <run>\Morvex-dk\data\敏感词.ini
std::string mass_ini();       // <run>\Morvex-dk\data\群发.ini
std::string ad_txt();         // <run>\Morvex-dk\data\广告.txt

// The card folder in use (ends with a separator).
std::string card_folder();
// Sets the card folder; "" goes back to the local key folder. A path that does not end with '\'
// or '/' (a hand-edited shared folder) gets a '\'. Then mark_own_folders().
void set_card_folder(std::string_view folder);
// Tells the INI cache which folders hold own files (above), for the current run directory and
// card folder (never own, whatever it is).
void mark_own_folders();
// The card folder for a value of "共享卡密": the shared folder (with a final separator) when the
// value is not empty, otherwise the local key folder.
std::string card_folder_for(std::string_view shared_setting);
// card_folder() + "key.ini".
std::string key_ini();

// A name (an account, a command) as the part of a file name before its extension, the same in
// both builds, such that Windows makes a plain file of it inside its folder: every character a
// Windows file name cannot hold (\ / : * ? " < > | and control characters) as '_', "_" for the
// empty name, and a device name prefixed by '_'. Double-byte characters are kept whole; every
// other name is kept byte for byte.
std::string file_name_part(std::string_view name);
// True for a name that Windows takes for a device whatever the folder and extension: con, prn,
// aux, nul, clock$, conin$, conout$, com0 to com9 and lpt0 to lpt9 in any ASCII letter case, as
// the part before the first '.' with trailing blanks dropped ("con", "CON.txt", "nul .ini").
bool is_device_name(std::string_view name);

// `folder` with a final '\' unless it already ends with a '\' or '/' character (a '\' that is
// the second byte of a double-byte character does not count). The empty text stays empty.
std::string with_final_separator(std::string_view folder);

}  // namespace engine
