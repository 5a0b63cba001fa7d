#pragma once

#include "common/Error.h"

#include <exception>

namespace whisper {

// Every failure of the speech engine: a message that names what is wrong and where
// (the file, the tensor), fit to be shown to a user. The shared core throws the same type.
using Error = engine::Error;

// Thrown by a transcription whose stop token was triggered; carries no message for users.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "transcription cancelled"; }
};

} // namespace whisper
