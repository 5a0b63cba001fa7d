#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// The one exception type of the engine core. Its message names what is wrong and
// where (the file, the tensor), ready to be shown to a user.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace engine
