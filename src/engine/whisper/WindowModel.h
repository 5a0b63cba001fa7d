#pragma once

#include <cstddef>
#include <span>

namespace whisper {

// What the decoding rules need of a model: logits for a growing token sequence over
// the audio of one 30-second window. The model's own implementation runs the encoder and
// the KV-cached decoder; tests script the logits.
class WindowModel {
public:
    virtual ~WindowModel() = default;

    virtual int vocabularySize() const = 0;

    // Sets the audio of the following sequences: log-mel features [melCount × 3000].
    // Starts a new, empty sequence.
    virtual void setWindow(std::span<const float> features) = 0;

    // Forgets the tokens fed after the first `length`; the window stays.
    virtual void rewind(std::size_t length) = 0;

    // Appends the tokens to the sequence and returns the logits that follow each of
    // them, [tokens.size() × vocabularySize()], valid until the next call.
    virtual std::span<const float> feed(std::span<const int> tokens) = 0;
};

} // namespace whisper
