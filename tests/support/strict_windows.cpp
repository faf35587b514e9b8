/*
 * Turns a window registry's strict-name faults into non-fatal failures of the running gtest test,
 * with the GBK window and control names shown as UTF-8.
 */
#include "tests/support/strict_windows.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace test_support {

void make_strict(ui::WindowRegistry& registry) {
    registry.set_strict_names([](const ui::NameFault& fault) {
        ADD_FAILURE() << "window " << platform::gbk_to_utf8(fault.window) << " has no control "
                      << platform::gbk_to_utf8(fault.control) << " (" << fault.use << ")";
    });
}

}  // namespace test_support
