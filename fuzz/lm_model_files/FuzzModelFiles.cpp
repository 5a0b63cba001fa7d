// Feeds arbitrary bytes to the readers of a model folder's JSON files: "tokenizer.json",
// "config.json" and "tokenizer_config.json". Each must accept the input or throw
// lm::Error; any other exception or a crash is a finding.
#include "ChatTemplate.h"
#include "Error.h"
#include "ModelConfig.h"
#include "Tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    try {
        auto tokenizer = lm::Tokenizer::fromJson(text);
        auto ids = tokenizer.encode("Hello <|im_end|> world 12", true);
        (void)tokenizer.decode(ids);
    } catch (const lm::Error &) {
    }
    try {
        (void)lm::ModelConfig::parse(text, text);
    } catch (const lm::Error &) {
    }
    try {
        auto chat = lm::ChatTemplate::fromTokenizerConfig(text);
        (void)chat.render({{"user", "hi"}});
    } catch (const lm::Error &) {
    }
    return 0;
}
