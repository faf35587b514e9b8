// Strict control names for the tests that drive windows in-process on the form model: every
// control name that the code gives a window without such a control, and every binding or parent
// of a definition that names no control of it, fails the running test with the window, the name
// and the use (ui::WindowRegistry::set_strict_names).
#pragma once
#include "ui/form.h"

namespace test_support {

void make_strict(ui::WindowRegistry& registry);

// A registry that is strict from the start.
class StrictRegistry : public ui::WindowRegistry {
  public:
    explicit StrictRegistry(ui::Services& services, ui::Backend* backend = nullptr)
        : ui::WindowRegistry(services, backend) {
        make_strict(*this);
    }
};

}  // namespace test_support
