// The settings window's memory beyond its controls: what the frame and the pages keep from one
// event to the next, in one object with one reset. Window thread only.
//
// The values outlive a window: the frame and the pages keep them between openings of the
// window, as they always did (a slide's direction, the keyword loaded into the command editor,
// the sort directions, the edit modes of the level and sensitive-word panels). They are cleared
// together by reset(): when the plug-in stops, once its window thread has ended
// (close_plugin_windows), so that a new start begins afresh, and by the tests.
//
// Not window state, and so not here: the window thread and its registry (plugin_windows.cpp),
// the workers and their hand-over to the window thread (the code-list filler, the add-on
// download, the remote notice's store: each with its own lock or generation number, which must
// never go back), and the tests' hooks.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ui/form.h"

namespace settings {

struct WindowState {
    // The frame: the slide of an editor panel (settings_frame.h's slide_panel).
    struct Slide {
        std::weak_ptr<ui::Form> window;  // the window of the panel being slid
        std::string panel;               // the panel being slid
        bool opening = false;            // the current or last slide moves a panel in
        int step = 0;                    // extra pixels of the next step; +3 each tick
    };
    Slide slide;

    // Command page: the keyword loaded into the editor ("新建关键词" while a new command has
    // none yet).
    std::string editing_keyword;

    // Command wizards: the command chosen on the 修改 page of each wizard (index: Wizard),
    // forgotten whenever that wizard's window opens.
    struct WizardChoice {
        bool chosen = false;
        std::string command;  // the row's 对应命令: the full keyword
        std::string key;      // the row's first column: the keyword, or the transfer amount
    };
    std::array<WizardChoice, 3> wizard_choices;

    // System-commands window: the command chosen in the open window ("" until a button chose
    // one; forgotten when the window opens).
    std::string system_command_key;

    // Template tools: the stock file of each item of the stock combo, by item index.
    std::vector<std::string> combo_stocks;

    // Finance page: the transfer file the list shows, with the window that shows it.
    struct ShownTransfers {
        std::weak_ptr<ui::Form> window;
        std::string file;
    };
    ShownTransfers shown_transfers;

    // Agent-level page: 1 after "添加", 2 after "修改".
    int level_edit_mode = 0;
    // Settings page, sensitive words: 1 after "新建", 2 after "更改".
    int sensitive_edit_mode = 0;
    // Card-stock page and user page: the sort direction shared by every column of the list,
    // toggled by each header click.
    int stocks_sort_ascending = 0;
    int users_sort_ascending = 0;

    // The add-on install that the download window 下载 shows.
    struct AddOnInstall {
        std::string url;
        std::string sha256;
        std::string file_name;
        std::string source;  // the download window's own copy of url
        double total_size = 0;
    };
    AddOnInstall add_on;

    // Every member back to its start value.
    void reset() { *this = WindowState{}; }
};

// The one instance (window thread only).
WindowState& window_state();

}  // namespace settings
