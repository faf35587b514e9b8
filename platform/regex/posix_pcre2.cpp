// The VBScript-dialect engine on PCRE2 (8-bit code units, UTF mode over UTF-8 texts).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

#include "platform/regex/regex_engine.h"

namespace platform::regex {

namespace {

// Search limits: a hostile pattern or subject ends the search instead of hanging the chat.
// kSearchBudget (regex_engine.h) is the total; these bound one pcre2_match() call besides.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr PCRE2_SIZE kHeapLimitKiB = 16 * 1024;

// The steps left to a search. Every pattern item tried at a subject position passes an automatic
// callout (PCRE2_AUTO_CALLOUT), which takes one step; when none is left the callout ends the
// match with PCRE2_ERROR_CALLOUT. The count runs on across start positions (which PCRE2's match
// limit does not: it starts again at each one) and across the calls of a global search.
struct StepBudget {
    std::uint64_t left = 0;
    bool spent = false;
};

int take_step(pcre2_callout_block* /*block*/, void* data) {
    auto* budget = static_cast<StepBudget*>(data);
    if (budget->left == 0) {
        budget->spent = true;
        return PCRE2_ERROR_CALLOUT;
    }
    --budget->left;
    return 0;
}

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// In the VBScript engine "^" under Multiline also matches between the CR and the LF of a CRLF
// (after any CR or LF); PCRE2 takes a CRLF as one line break. Every "^" outside a character
// class gets that extra position added.
std::string adapt_pattern(std::string_view pattern, bool multiline) {
    if (!multiline) {
        return std::string(pattern);
    }
    std::string out;
    out.reserve(pattern.size() + 16);
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            out.push_back(c);
            if (i + 1 < pattern.size()) {
                out.push_back(pattern[++i]);
            }
        } else if (in_class) {
            out.push_back(c);
            if (c == ']') {
                in_class = false;
            }
        } else if (c == '[') {
            out.push_back(c);
            in_class = true;
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
                out.push_back(pattern[++i]);
            }
        } else if (c == '^') {
            out.append("(?:^|(?<=\\r)(?=\\n))");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

struct Engine::Impl {
    Options options;
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> match_context;
};

Engine::Engine() = default;
Engine::~Engine() = default;

bool Engine::prepare(NativeView pattern, const Options& options) {
    try {
        if (!impl_) {
            impl_ = std::make_unique<Impl>();
        }
        pattern_.assign(pattern);
        impl_->options = options;
        impl_->code.reset();

        std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile_context(
            pcre2_compile_context_create(nullptr));
        if (!compile_context) {
            return false;
        }
        pcre2_set_newline(compile_context.get(), PCRE2_NEWLINE_ANYCRLF);
        // \C could end a match inside a UTF-8 sequence.
        // AUTO_CALLOUT: a callout before every item counts the steps of the search budget.
        // NO_AUTO_POSSESS: a quantifier that PCRE2 would make possessive scans its whole run in
        // one item and fails without trying the next item at each position, work that no
        // callout would count; left as written, every position it gives back is a counted step.
        std::uint32_t flags = PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C | PCRE2_ALT_BSUX |
                              PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                              PCRE2_AUTO_CALLOUT | PCRE2_NO_AUTO_POSSESS;
        if (options.ignore_case) {
            flags |= PCRE2_CASELESS;
        }
        if (options.multiline) {
            // ALT_CIRCUMFLEX: "^" also matches after a line break that ends the subject.
            flags |= PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX;
        } else {
            // "$" matches only at the very end, not before a final line break.
            flags |= PCRE2_DOLLAR_ENDONLY;
        }
        const std::string adapted = adapt_pattern(pattern, options.multiline);
        int error = 0;
        PCRE2_SIZE error_offset = 0;
        impl_->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(adapted.data()),
                                        adapted.size(), flags, &error, &error_offset,
                                        compile_context.get()));
        if (!impl_->match_context) {
            impl_->match_context.reset(pcre2_match_context_create(nullptr));
            if (!impl_->match_context) {
                return false;
            }
            pcre2_set_match_limit(impl_->match_context.get(), kMatchLimit);
            pcre2_set_depth_limit(impl_->match_context.get(), kDepthLimit);
            pcre2_set_heap_limit(impl_->match_context.get(), kHeapLimitKiB);
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<MatchList> Engine::execute(NativeView subject) const {
    if (!impl_ || !impl_->code) {
        return std::nullopt;
    }
    try {
        pcre2_code* code = impl_->code.get();
        std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
            pcre2_match_data_create_from_pattern(code, nullptr));
        if (!data) {
            return std::nullopt;
        }
        std::uint32_t group_count = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &group_count);

        const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
        StepBudget budget;
        budget.left = kSearchBudget;
        pcre2_set_callout(impl_->match_context.get(), take_step, &budget);
        MatchList list;
        std::size_t offset = 0;
        std::uint32_t match_options = 0;
        while (offset <= subject.size()) {
            const int rc = pcre2_match(code, units, subject.size(), offset, match_options,
                                       data.get(), impl_->match_context.get());
            // The subject was checked for valid UTF-8 once; later starts are at code points.
            match_options = PCRE2_NO_UTF_CHECK;
            if (rc == PCRE2_ERROR_NOMATCH) {
                break;
            }
            if (rc < 0) {
                if (budget.spent || rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                    rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_NOMEMORY) {
                    // No partial list: a caller must not act on the matches found before.
                    list.matches.clear();
                    list.limited = true;
                    return list;
                }
                return std::nullopt;  // invalid UTF-8 subject or an internal error
            }
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
            std::size_t start = ovector[0];
            std::size_t end = ovector[1];
            if (end < start) {  // \K inside a look-ahead: keep a well-formed match
                end = start;
            }
            Match match;
            match.first_index = start;
            match.value.assign(subject.substr(start, end - start));
            match.groups.resize(group_count);
            for (std::uint32_t g = 1; g <= group_count; ++g) {
                const PCRE2_SIZE group_start = ovector[2 * g];
                const PCRE2_SIZE group_end = ovector[2 * g + 1];
                Group& group = match.groups[g - 1];
                if (group_start != PCRE2_UNSET && group_end != PCRE2_UNSET &&
                    group_start <= group_end) {
                    group.matched = true;
                    group.index = group_start;
                    group.value.assign(subject.substr(group_start, group_end - group_start));
                }
            }
            list.matches.push_back(std::move(match));
            if (!impl_->options.global) {
                break;
            }
            // The next search starts where this match ended, one character further on after
            // an empty match (so that it cannot be found again).
            std::size_t next = end;
            if (next <= offset || end == start) {
                next = std::max(next, offset);
                if (next >= subject.size()) {
                    break;
                }
                next += code_point_units(subject, next);
            }
            offset = next;
        }
        return list;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<NativeString> Engine::replace(NativeView subject, NativeView replacement) const {
    try {
        const std::optional<MatchList> list = execute(subject);
        if (!list) {
            return std::nullopt;
        }
        NativeString out;
        out.reserve(subject.size());
        std::size_t copied = 0;
        std::vector<NativeView> groups;
        for (const Match& match : list->matches) {
            const std::size_t start = match.first_index;
            const std::size_t end = start + match.value.size();
            out.append(subject.substr(copied, start - copied));
            groups.clear();
            for (const Group& group : match.groups) {
                groups.emplace_back(group.value);
            }
            append_replacement(out, replacement, subject, start, end, groups);
            copied = end;
        }
        out.append(subject.substr(copied));
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace platform::regex
