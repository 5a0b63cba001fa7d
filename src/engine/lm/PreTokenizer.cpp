#include "PreTokenizer.h"

#include "Error.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace lm {

namespace {

// The tokenizer files were made with Oniguruma, whose \s is the Unicode White_Space
// property; ICU's \s leaves out a few of those characters (U+000B, U+0085).
std::string withUnicodeWhiteSpace(std::string_view pattern)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            char next = pattern[i + 1];
            if (next == 's')
                out += "\\p{White_Space}";
            else if (next == 'S')
                out += "\\P{White_Space}";
            else {
                out += '\\';
                out += next;
            }
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

} // namespace

struct PreTokenizer::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

PreTokenizer::PreTokenizer(std::string_view pattern) : m_impl(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    auto source = icu::UnicodeString::fromUTF8(withUnicodeWhiteSpace(pattern));
    m_impl->pattern.reset(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !m_impl->pattern)
        throw Error("tokenizer: the pre-tokenizer pattern does not compile (" + std::string(u_errorName(status)) + ")");
}

PreTokenizer::~PreTokenizer() = default;
PreTokenizer::PreTokenizer(PreTokenizer &&) noexcept = default;
PreTokenizer &PreTokenizer::operator=(PreTokenizer &&) noexcept = default;

std::vector<std::string_view> PreTokenizer::split(std::string_view text) const
{
    std::vector<std::string_view> pieces;
    if (text.empty())
        return pieces;

    // Match directly on the UTF-8 bytes so that match offsets are byte offsets.
    UErrorCode status = U_ZERO_ERROR;
    UText *utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::RegexMatcher> matcher(m_impl->pattern->matcher(status));
    if (U_FAILURE(status) || !matcher) {
        utext_close(utext);
        throw Error("tokenizer: cannot run the pre-tokenizer (" + std::string(u_errorName(status)) + ")");
    }
    matcher->reset(utext);

    size_t done = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        auto start = static_cast<size_t>(matcher->start64(status));
        auto end = static_cast<size_t>(matcher->end64(status));
        if (end == start)
            continue;
        if (start > done)
            pieces.push_back(text.substr(done, start - done));
        pieces.push_back(text.substr(start, end - start));
        done = end;
    }
    utext_close(utext);
    if (U_FAILURE(status))
        throw Error("tokenizer: the pre-tokenizer failed (" + std::string(u_errorName(status)) + ")");
    if (done < text.size())
        pieces.push_back(text.substr(done));
    return pieces;
}

} // namespace lm
