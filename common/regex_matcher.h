// RegexMatcher: the program's one regular-expression facility, in the VBScript dialect
// (JavaScript-style syntax: classes, groups, lazy quantifiers such as ".*?", anchors), over
// platform/regex (VBScript.RegExp on Windows, PCRE2 on Linux). Texts in and out are GBK.
//
// create() runs the pattern over the subject once and keeps every match with its groups; the
// readers then answer from that copy. Defaults: case-insensitive, "^"/"$" match at line breaks,
// every match collected. With `quote`, each "#引号" in the pattern stands for a double quote.
// Indexes count from 1 (match 1 is the first match, group 1 the first group). An index out of
// range, or reading before a successful create(), gives "" / 0 and position -1, never a crash.
// Positions are 0-based GBK byte offsets in the subject. A group's position is exact on Linux;
// on Windows the engine does not report it, so it is the group text's first occurrence from the
// match's start.
// Every search has a total budget across start positions and matches (platform/regex/
// regex_engine.h: counted steps on Linux, a work bound checked before the search on Windows).
// A search that would spend more is a limit: create() still succeeds, limited() tells so, and
// there is no match at all (match_count() 0, replace() gives the subject back unchanged), so
// that no caller acts on part of a result.
// The object holds no engine after create() returns (COM is set up and torn down inside
// create() on the calling thread), so it is an ordinary value: copies are independent and it
// may be used from any thread, one at a time.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace helpers {

class RegexMatcher {
  public:
    // False when the pattern is rejected or the engine cannot be made; the object then has no
    // match. Running create() again replaces everything of the earlier run.
    bool create(std::string_view pattern, std::string_view subject, bool case_sensitive = false,
                bool multiline = true, bool global = true, bool quote = false);

    // The pattern in use (after the quote substitution); "" before create() or when no engine
    // could be made.
    std::string pattern() const;
    // The subject with every match (the first one only without `global`) replaced by
    // `replacement`, which may use "$1".."$99", "$&", "$`", "$'" and "$$". Text outside the
    // matches is kept byte for byte. When create() failed the subject comes back unchanged.
    std::string replace(std::string_view replacement) const;

    int match_count() const;
    std::string match_text(int index, int* position = nullptr) const;
    // "" for a group that took no part in the match (position -1).
    std::string submatch_text(int index, int group, int* position = nullptr) const;
    // Number of groups of the first match (the pattern's capturing groups); 0 without a match.
    int submatch_count() const;
    // True when the last search was stopped by its budget (and so has no match).
    bool limited() const { return limited_; }

  private:
    struct Group {
        std::string value;
        long long position = -1;
    };
    struct Match {
        std::string value;
        std::size_t start = 0;  // GBK byte offsets in subject_
        std::size_t end = 0;
        std::vector<Group> groups;
    };

    const Match* match_at(int index) const;

    std::string subject_;
    std::string pattern_;
    std::vector<Match> matches_;
    bool has_engine_ = false;
    bool executed_ = false;
    bool limited_ = false;
};

}  // namespace helpers
