#include "plugin/engine/startup.h"

namespace cardbot {

int data_init_thread(const platform::StopToken&, int) { return 0; }

}  // namespace cardbot
