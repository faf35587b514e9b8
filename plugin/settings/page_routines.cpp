#include "plugin/settings/page_routines.h"

#include <utility>

namespace settings {
namespace {

std::function<void(std::string_view)>& trace() {
    static std::function<void(std::string_view)> instance;
    return instance;
}

void traced(std::string_view routine) {
    if (trace()) {
        trace()(routine);
    }
}

}  // namespace

void set_page_routine_trace(std::function<void(std::string_view routine)> routine_trace) {
    trace() = std::move(routine_trace);
}

void trace_page_routine(std::string_view routine) {
    traced(routine);
}

// Pages not built yet: their routines only leave a trace.
void reload_user_list(ui::Form&) {
    traced("reload_user_list");
}
void load_sales_view(ui::Form&) {
    traced("load_sales_view");
}
void load_today_transfers(ui::Form&) {
    traced("load_today_transfers");
}
void load_transfer_file(ui::Form&) {
    traced("load_transfer_file");
}

}  // namespace settings
