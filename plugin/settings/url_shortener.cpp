/*
 * Shortens a link through a web form. shorten_url builds a POST body from the address, sends it
 * with a timeout, and searches the answer for a short link on the configured host; the link is
 * kept only if every character is a URL character. The window definition is built once and shared.
 * Its single button calls shorten_url_clicked, which reports progress and outcome through the
 * window title. Both service addresses are read from the environment at each call, with built-in
 * fallbacks.
 */
#include "plugin/settings/url_shortener.h"

#include <utility>

#include "common/gbk_text.h"
#include "common/regex_matcher.h"
#include "common/web_request.h"
#include "platform/environment.h"

namespace settings {
namespace {

using C = ui::ControlDefinition;
using K = ui::ControlKind;
using E = ui::EventKind;

// Built-in values; tests and other installations name their own through the environment.
constexpr const char* kShortenFormUrl = "http://short.example.invalid/";
constexpr const char* kShortHost = "short.example.invalid";
// Seconds the window waits for the service.
constexpr int kShortenTimeout = 10;

constexpr const char* kAddressBox = "编辑框_卡密_名";
constexpr const char* kShortBox = "编辑框_卡密_名1";

// An unset variable and an empty one both give the fallback.
std::string environment_or(const char* name, const char* fallback) {
    std::optional<std::string> value = platform::get_env(name);
    return value && !value->empty() ? *value : std::string(fallback);
}

// The only bytes percent_encode passes through unchanged.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (unreserved(c)) {
            out.push_back(byte);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

// Characters a link may hold (RFC 3986: unreserved, reserved and "%").
bool url_character(unsigned char c) {
    if (unreserved(c)) {
        return true;
    }
    constexpr std::string_view kOthers = ":/?#[]@!$&'()*+,;=%";
    return kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

// Every regular-expression metacharacter of `text` escaped.
std::string regex_literal(std::string_view text) {
    constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}/";
    std::string out;
    for (const char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

void shorten_url_clicked(ui::Form& window) {
    // Set before the request, which blocks the window thread until the answer or the timeout.
    window.set_title(kShortening);
    const std::optional<std::string> link = shorten_url(window.text(kAddressBox));
    if (!link) {
        window.set_title(kShorteningFailed);
        return;
    }
    window.set_text(kShortBox, *link);
    window.services().set_clipboard(*link);
    window.set_title(kShortened);
}

ui::WindowDefinition build_definition() {
    ui::WindowDefinition w;
    w.id = kUrlShortenerWindowId;
    w.title = kUrlShortenerWindowTitle;
    w.rect = ui::Rect{50, 50, 380, 307};
    w.single_instance = true;
    auto& c = w.controls;
    // The heading spans the window and more on both sides: its text is centred over the window.
    c.push_back(ui::ControlDefinition("标签4", K::Label, "网址缩短转换", ui::Rect{-112, 0, 608, 48})
                    .with_style(ui::kCentered)
                    .with_font_size(16));
    c.emplace_back("标签_卡密_介绍2", K::Label, "原网址：", ui::Rect{16, 96, 47, 24});
    c.emplace_back(kAddressBox, K::Edit, "", ui::Rect{64, 72, 280, 49});
    c.emplace_back("按钮_卡密_刷新", K::PictureButton, "缩短网址", ui::Rect{143, 130, 128, 31});
    c.emplace_back("标签_卡密_介绍1", K::Label, "缩短后：", ui::Rect{16, 192, 47, 24});
    c.emplace_back(kShortBox, K::Edit, "", ui::Rect{64, 168, 280, 49});
    c.emplace_back("标签_卡密_提示3", K::Label, "转换后的网址，用以修复无法发送的网址",
                   ui::Rect{-1, 240, 377, 39});
    // The routine name must match the key set in url_shortener_window_handlers.
    w.bindings = {{"按钮_卡密_刷新", E::Clicked, "shorten_url_clicked"}};
    return w;
}

}  // namespace

std::string shortener_form_url() {
    return environment_or("CARDBOT_SHORTEN_URL", kShortenFormUrl);
}

std::string short_link_host() {
    return environment_or("CARDBOT_SHORT_HOST", kShortHost);
}

std::string shorten_request_body(std::string_view address) {
    std::string scheme = "http";
    std::string_view rest = address;
    for (const char* prefix : {"http://", "https://"}) {
        const std::string_view p(prefix);
        if (rest.size() >= p.size() && gbk::equals_nocase(rest.substr(0, p.size()), p)) {
            // The scheme comes from the lowercase prefix without its "://", so the typed case is
            // not kept.
            scheme = std::string(p.substr(0, p.size() - 3));
            rest.remove_prefix(p.size());
            break;
        }
    }
    return "iurl=" + percent_encode(scheme + "://" + std::string(rest)) + "&done=done";
}

std::optional<std::string> short_link_in_answer(std::string_view answer, std::string_view host) {
    const std::string prefix = "http://" + std::string(host);
    helpers::RegexMatcher matcher;
    // The pattern is the escaped prefix, then "/?i=", then a group of non-quote characters closed
    // by a double quote. A failed compile and no match both give nullopt.
    if (!matcher.create(regex_literal(prefix) + "/\\?i=([^\"]*)\"", answer) ||
        matcher.match_count() == 0) {
        return std::nullopt;
    }
    // The code is the text captured between "?i=" and the closing quote. The link is rebuilt from
    // the prefix rather than copied from the answer.
    const std::string code = matcher.submatch_text(1, 1);
    std::string link = prefix + "/?i=" + code;
    if (code.empty()) {
        return std::nullopt;
    }
    // A single byte outside the URL set, such as a space or a non-ASCII byte, rejects the whole
    // link.
    for (const char byte : link) {
        if (!url_character(static_cast<unsigned char>(byte))) {
            return std::nullopt;
        }
    }
    return link;
}

std::optional<std::string> shorten_url(std::string_view address) {
    helpers::WebRequest request;
    request.address = shortener_form_url();
    request.method = 1;
    request.data = shorten_request_body(address);
    request.timeout = kShortenTimeout;
    const std::string answer = helpers::web_request(request);
    // An empty answer counts as failure; no other error is told apart.
    if (answer.empty()) {
        return std::nullopt;
    }
    return short_link_in_answer(answer, short_link_host());
}

const ui::WindowDefinition& url_shortener_window_definition() {
    // Built on first use and kept for the program's life; every opening reuses it.
    static const ui::WindowDefinition definition = build_definition();
    return definition;
}

ui::Handlers url_shortener_window_handlers() {
    ui::Handlers h;
    h["shorten_url_clicked"] = [](ui::Form& window, ui::Event&) { shorten_url_clicked(window); };
    return h;
}

std::shared_ptr<ui::Form> open_url_shortener_window(ui::Form& any_window) {
    return any_window.registry().open(url_shortener_window_definition(),
                                      url_shortener_window_handlers());
}

}  // namespace settings
