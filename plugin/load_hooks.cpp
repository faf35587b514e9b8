// The library's load and unload notifications: when it is loaded the plug-in is wired together
// (plugin_wiring.h) and started (initialise_plugin); when it is unloaded it releases its globals.
// On Windows this is DllMain, called by the C run-time's entry point; the unload at process end (a
// non-null `reserved`) leaves everything to the system. On Linux a constructor/destructor pair.
//
// How the plug-in leaves a running host. The unload notification runs under the system's loader
// lock, where no thread may be waited for: a thread's own end, and many calls a worker makes
// (binding a host function, WinHTTP, a window), need that lock. So the work is ended before it:
// - The host stops the plug-in with _exitapp before it unloads it. stop_plugin runs there, on
//   the host's thread and outside the loader lock: it closes every window (their thread ends),
//   asks every worker to stop (start-up, mass messages, downloads, list fillers) and waits,
//   bounded, until each thread has really ended (platform::wait_for_worker_threads_to_exit).
//   The host's FreeLibrary then takes the library's last reference and the next load in the same
//   process starts afresh.
// - Every thread the plug-in starts holds a reference on the library from before it starts and
//   ends with FreeLibraryAndExitThread (platform/win32/threads.cpp). A host that unloads
//   without _exitapp, or a thread that outlives the stop's bounded wait, therefore never runs
//   code of an unloaded library: the library stays loaded until that thread is done (live
//   windows, until the operator closes the last one), and its last reference goes inside the
//   system's own function.
// - So when the unload notification comes, no thread of the plug-in is running its code: it only
//   frees the globals and waits for nothing.
// On Linux threads hold no reference (dlclose unmaps the library regardless); the destructor
// therefore also stops and waits for what a host left running before it frees the globals.
#include "plugin/frame/plugin_frame.h"
#include "plugin/plugin_wiring.h"

#if defined(_WIN32)

namespace {
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
}  // namespace

extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved);

extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {
    if (reason == kProcessAttach) {
        cardbot::wire_plugin();
        return cardbot::initialise_plugin();
    }
    if (reason == kProcessDetach && reserved == nullptr) {
        cardbot::release_globals();
    }
    return 1;
}

#else

namespace {

__attribute__((constructor)) void on_library_load() {
    cardbot::wire_plugin();
    cardbot::initialise_plugin();
}

__attribute__((destructor)) void on_library_unload() {
    cardbot::stop_plugin();
    cardbot::release_globals();
}

}  // namespace

#endif
