#pragma once

#include "common/Error.h"

namespace lm {

// The runtime reports every failure (a bad model folder, an unsupported configuration,
// a prompt that does not fit) with the engine core's one exception type, whose
// message names what is wrong and is fit to show.
using Error = engine::Error;

} // namespace lm
