// entry.h — one run of the engine: read the request from standard input (at
// most 64 KiB, UTF-8), dispatch it, and end with the "result" line and exit
// code 0 or the "error" line and exit code 1.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "util/error.h"

namespace corvane {

// The most request bytes a run reads; later bytes are never read.
inline constexpr size_t kMaxRequestBytes = 65536;

// Reads at most the given number of bytes of the request.
using RequestSource = std::function<Result<std::string>(size_t max_bytes)>;

// The whole run on standard input and output; returns the exit code.
int run_engine();

// The run with the request read from `source` (tests).
int run_engine(const RequestSource& source);

}  // namespace corvane
