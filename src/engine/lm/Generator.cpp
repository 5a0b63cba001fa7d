#include "Generator.h"

#include "Error.h"
#include "Session.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace lm {

GenerationResult generate(const Model &model, const std::vector<TokenId> &prompt, const GenerationParameters &parameters,
                          const TokenCallback &onToken, const UniformSource &uniform)
{
    std::lock_guard lock(model.generationMutex());
    const std::size_t limit = parameters.contextLimit ? std::min(parameters.contextLimit, model.config().maxPositions)
                                                      : model.config().maxPositions;
    if (prompt.empty())
        throw Error("the prompt is empty");
    if (prompt.size() >= limit)
        throw Error("the prompt is too long for the model: " + std::to_string(prompt.size())
                    + " tokens, the context holds " + std::to_string(limit));

    Session session(model, limit);
    const std::size_t step = std::max<std::size_t>(parameters.prefillStepSize, 1);
    const std::vector<float> *logits = nullptr;
    for (std::size_t begin = 0; begin < prompt.size(); begin += step) {
        const std::size_t count = std::min(step, prompt.size() - begin);
        logits = &session.forward(std::span(prompt).subspan(begin, count));
    }

    // The repetition penalty looks at the latest tokens, the prompt's tail included.
    const std::size_t window = parameters.sampling.repetitionContextSize;
    std::deque<TokenId> recent(prompt.end() - std::ptrdiff_t(std::min(window, prompt.size())), prompt.end());
    const auto &endOfText = model.endOfTextTokens();

    GenerationResult result;
    std::vector<float> scratch;
    std::vector<TokenId> recentTokens;
    while (true) {
        scratch.assign(logits->begin(), logits->end());
        recentTokens.assign(recent.begin(), recent.end());
        applyRepetitionPenalty(scratch, recentTokens, parameters.sampling.repetitionPenalty);
        const TokenId token = sampleToken(scratch, parameters.sampling, uniform);
        if (std::find(endOfText.begin(), endOfText.end(), token) != endOfText.end()) {
            result.stopReason = StopReason::endOfText;
            break;
        }
        result.tokens.push_back(token);
        if (window > 0) {
            recent.push_back(token);
            if (recent.size() > window)
                recent.pop_front();
        }
        if (onToken && onToken(result.tokens)) {
            result.stopReason = StopReason::callback;
            break;
        }
        if (session.position() >= session.contextLimit()) {
            result.stopReason = StopReason::contextFull;
            break;
        }
        const TokenId next[] = {token};
        logits = &session.forward(next);
    }
    result.text = model.tokenizer().decode(result.tokens, /*skipSpecial=*/true);
    return result;
}

} // namespace lm
