// The window-driver bridge of the stand-in host morvex: a plain C function that only morvex's
// API library offers (a real host's MQ_wechat_api lacks it), so the plug-in's export table stays
// the host's 21 exports.
//
//   MorvexUiSink morvex_window_driver(MorvexUiFeed feed);
//
// The plug-in looks the function up when the host binds it and hands over `feed`, which applies
// one window-driver line (UTF-8 JSON, {"ui":...}) to its windows on its window thread and returns
// once the line is done (1: applied; 0: the line was no window-driver event). A null line ends
// the script: unused queued answers are dropped and the call returns once what the script
// started on the windows has settled (the host unloads the plug-in after it). The function returns
// the host's sink, to which the plug-in writes every output line of the driver (UTF-8 JSON, no line
// break), from any thread, in the order they happen. A null `feed` detaches the plug-in (at its
// unload); the host never calls a feed after that. Both pointers use the C calling convention.
#pragma once

extern "C" {
typedef int (*MorvexUiFeed)(const char* utf8_line);
typedef void (*MorvexUiSink)(const char* utf8_line);
typedef MorvexUiSink (*MorvexWindowDriverFunction)(MorvexUiFeed feed);
}

namespace plugin_abi {
inline constexpr const char* kWindowDriverFunction = "morvex_window_driver";
}  // namespace plugin_abi
