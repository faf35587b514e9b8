/*
 * Keeps one process-wide trace function in a function-local static; set_page_routine_trace
 * replaces it, and trace_page_routine passes each routine's name to it.
 */
#include "plugin/settings/page_routines.h"

#include <utility>

namespace settings {
namespace {

std::function<void(std::string_view)>& trace() {
    static std::function<void(std::string_view)> instance;
    return instance;
}

void traced(std::string_view routine) {
    // An empty trace is skipped, not called.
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

}  // namespace settings
