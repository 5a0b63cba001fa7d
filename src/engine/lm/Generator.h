#pragma once

#include "Model.h"
#include "Sampler.h"

#include <functional>
#include <string>
#include <vector>

namespace lm {

struct GenerationParameters {
    SamplingParameters sampling;
    std::size_t prefillStepSize = 512; // prompt tokens per forward pass while reading the prompt
    std::size_t contextLimit = 0;      // positions (prompt + answer) at most; 0 = the model's own context
};

// Called after every generated token with all tokens generated so far (end-of-text
// tokens are never among them). Returning true stops the generation.
using TokenCallback = std::function<bool(const std::vector<TokenId> &generated)>;

enum class StopReason {
    endOfText,   // the model wrote one of its end-of-text tokens
    callback,    // the callback asked to stop
    contextFull, // the context holds no further position
};

struct GenerationResult {
    std::vector<TokenId> tokens; // the generated tokens, end-of-text excluded
    std::string text;            // their decoded text, special tokens left out
    StopReason stopReason = StopReason::endOfText;
};

// Generates an answer to `prompt` (tokens, e.g. from Model::encodeChat). Blocks the
// calling thread and runs the forward pass on the model's thread pool; calls on the
// same model from several threads run one after the other. Throws lm::Error when the
// prompt is empty or does not fit the context, and passes on the callback's exceptions.
GenerationResult generate(const Model &model, const std::vector<TokenId> &prompt, const GenerationParameters &parameters,
                          const TokenCallback &onToken, const UniformSource &uniform);

} // namespace lm
