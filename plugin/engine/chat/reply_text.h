// A reply on its way to a chat: a sequence of parts. Template parts are stored-form texts (lexicon
// values, product notes, the engine's fixed texts): they are decoded, searched for tags and
// variables, and filtered for sensitive words when the reply is sent. Literal parts (names,
// nicknames, memos, accounts and other texts a customer supplied, and issued card codes) reach
// the chat byte for byte: never decoded, never scanned for tags, variables or escape tokens, never
// filtered.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class Reply {
  public:
    struct Part {
        std::string text;
        bool literal = false;
    };

    Reply() = default;
    Reply(std::string template_text) { add(std::move(template_text)); }  // NOLINT: implicit
    Reply(const char* template_text) : Reply(std::string(template_text)) {}

    Reply& add(std::string template_text) {
        if (!template_text.empty())
            parts_.push_back({std::move(template_text), false});
        return *this;
    }
    Reply& literal(std::string text) {
        if (!text.empty())
            parts_.push_back({std::move(text), true});
        return *this;
    }
    Reply& append(const Reply& other) {
        parts_.insert(parts_.end(), other.parts_.begin(), other.parts_.end());
        return *this;
    }

    bool empty() const { return parts_.empty(); }
    const std::vector<Part>& parts() const { return parts_; }
    // Every part joined as it stands (for comparisons and tests).
    std::string plain() const {
        std::string out;
        for (const auto& part : parts_)
            out += part.text;
        return out;
    }

  private:
    std::vector<Part> parts_;
};

}  // namespace engine
