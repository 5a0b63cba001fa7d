#pragma once

#include <chrono>
#include <functional>

using WallTime = std::chrono::system_clock::time_point;

// Reads the wall-clock time; injected so that tests can set it.
using WallClock = std::function<WallTime()>;

inline WallTime systemWallTime()
{
    return std::chrono::system_clock::now();
}
