// The home page of the settings window: for now only the remote notice that the start-up worker
// fetches once at every start, and the captions of the four link buttons that it supplies. The
// fetch does nothing yet (the notice page comes later); when it is built it must use a short
// time-out, as the start-up worker waits for it.
#pragma once
#include <string>

namespace cardbot {

// Fetches the remote notice page once; failures stay here.
void fetch_remote_notice();

// The caption the notice gives link button `number` (1 to 4); "" keeps the window's own.
std::string home_caption(int number);

}  // namespace cardbot
