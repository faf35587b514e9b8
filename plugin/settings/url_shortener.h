// The URL shortener window "网址缩短" (380 x 307 at 50, 50; one instance, not modal, no owner),
// opened by the "网址" buttons of the stock editor and the command editor. "缩短网址" sends the
// address of 编辑框_卡密_名 to the shortening service's form (CARDBOT_SHORTEN_URL, POST
// "iurl=" + the address as a form value + "&done=done") and looks in the answer for the short
// link "http://" + short host (CARDBOT_SHORT_HOST) + "/?i=" + code followed by a double quote.
// Both addresses are build constants that the environment overrides, read at each use.
// - Only a leading "http://" or "https://" (ASCII case ignored) is taken off the address; the
//   rest goes with that scheme ("http" when there was none), percent-encoded.
// - A link found and made only of URL characters goes into 编辑框_卡密_名1 and onto the
//   clipboard, and the title becomes "生成成功，已经复制好了。"; anything else (no answer, no
//   match, an empty code, other characters) gives the title "转换失败，请稍后再试。" and leaves the
//   box and the clipboard alone.
// - The title reads "转换中。。。" while the request runs on the window thread; the button is
//   disabled meanwhile (the form disables a button while its click runs).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

inline constexpr std::uint32_t kUrlShortenerWindowId = 1375841431;
inline constexpr const char* kUrlShortenerWindowTitle = "网址缩短";
inline constexpr const char* kShortening = "转换中。。。";
inline constexpr const char* kShortened = "生成成功，已经复制好了。";
inline constexpr const char* kShorteningFailed = "转换失败，请稍后再试。";

// The service's form address and the short links' host[:port].
std::string shortener_form_url();
std::string short_link_host();

// The form body for an address (rules above).
std::string shorten_request_body(std::string_view address);
// The short link in a service's answer; nullopt when there is none fit to copy.
std::optional<std::string> short_link_in_answer(std::string_view answer, std::string_view host);
// Asks the service; nullopt on failure.
std::optional<std::string> shorten_url(std::string_view address);

const ui::WindowDefinition& url_shortener_window_definition();
ui::Handlers url_shortener_window_handlers();
// Opens the window in the registry of `any_window` (the open one brought forward).
std::shared_ptr<ui::Form> open_url_shortener_window(ui::Form& any_window);

}  // namespace settings
