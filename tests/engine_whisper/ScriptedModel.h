#pragma once

#include "TestVocabulary.h"

#include "whisper/WindowModel.h"

#include <functional>
#include <span>
#include <vector>

// A window model whose logits come from a script: given the window's number (from 0),
// the attempt at that window (0, then 1 per fallback retry) and the tokens fed so far,
// the script fills in the logits of the next token (all start at 0).
class ScriptedModel : public whisper::WindowModel {
public:
    struct Step {
        int window;
        int attempt;
        std::span<const int> sequence;
    };
    using Script = std::function<void(const Step&, std::vector<float>& logits)>;

    explicit ScriptedModel(Script script, int vocabulary = testvocab::kSize)
        : m_script(std::move(script))
        , m_vocabulary(vocabulary)
    {
    }

    int vocabularySize() const override { return m_vocabulary; }

    void setWindow(std::span<const float> features) override
    {
        windows.emplace_back(features.begin(), features.end());
        m_sequence.clear();
        m_attempt = 0;
    }

    void rewind(std::size_t length) override
    {
        m_sequence.resize(length);
        if (length > 0)
            ++m_attempt;
    }

    std::span<const float> feed(std::span<const int> tokens) override
    {
        m_logits.clear();
        for (int token : tokens) {
            m_sequence.push_back(token);
            fed.push_back(m_sequence);
            std::vector<float> row(static_cast<std::size_t>(m_vocabulary), 0.0f);
            m_script({static_cast<int>(windows.size()) - 1, m_attempt, m_sequence}, row);
            m_logits.insert(m_logits.end(), row.begin(), row.end());
        }
        return m_logits;
    }

    std::vector<std::vector<float>> windows;  // features of every window set
    std::vector<std::vector<int>> fed;        // the sequence after every fed token

private:
    Script m_script;
    int m_vocabulary;
    int m_attempt = 0;
    std::vector<int> m_sequence;
    std::vector<float> m_logits;
};

// A script that, after the given start sequence, makes each token of `text` in turn
// overwhelmingly likely, and the end token after it.
inline void follow(std::span<const int> sequence, std::size_t prefixLength, const std::vector<int>& text, std::vector<float>& logits,
                   float strength = 30.0f)
{
    if (sequence.size() < prefixLength)
        return;
    const std::size_t position = sequence.size() - prefixLength;
    logits[static_cast<std::size_t>(position < text.size() ? text[position] : testvocab::kEndOfText)] = strength;
}
