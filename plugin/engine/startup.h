// The start-up worker that _starapp starts: prepares the data folder and fills the in-memory
// tables. It checks `stop` between its steps so that the unload can end it cooperatively.
#pragma once
#include "platform/threads.h"

namespace cardbot {

int data_init_thread(const platform::StopToken& stop, int parameter);

}  // namespace cardbot
