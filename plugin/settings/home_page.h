// The home page of the settings window: for now only the remote notice that the start-up worker
// fetches once at every start. The fetch does nothing yet (the notice page comes later); when it
// is built it must use a short time-out, as the start-up worker waits for it.
#pragma once

namespace cardbot {

// Fetches the remote notice page once; failures stay here.
void fetch_remote_notice();

}  // namespace cardbot
