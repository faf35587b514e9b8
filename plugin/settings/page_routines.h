// The trace of the page routines that the settings window's frame calls (window creation, page
// change, refresh, first activation): each page's routine tells it its name when it runs, so that
// tests can follow what the frame called, in order. Tests only; on the window thread.
#pragma once
#include <functional>
#include <string_view>

#include "ui/form.h"

namespace settings {

// Tells the trace that a page routine ran (the built pages call it from their own routines).
void trace_page_routine(std::string_view routine);

// Replaces the trace (an empty function removes it).
void set_page_routine_trace(std::function<void(std::string_view routine)> trace);

}  // namespace settings
