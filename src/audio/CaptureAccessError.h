#pragma once

#include "AppError.h"

// The sound server would not let this program record: it denied access, or would not take
// the connection at all (as from inside a sandbox that does not reach it). The message is the
// one to show, like any AppError's; the type tells the caller to explain the permission.
class CaptureAccessError : public AppError {
public:
    using AppError::AppError;
};
