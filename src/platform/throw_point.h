// throw_point.h — a test build's way to make the install throw at the start
// of a chosen step (environment CORVANE_TEST_THROW_AT_STEP="<index>:<kind>",
// the step's index from 0; kind "bad-alloc", "exception" or "other", a value
// that is no std::exception), so tests can check that an exception is that
// step's failure. Compiled in only with CORVANE_TEST_HOOKS; elsewhere the
// call does nothing.
#pragma once

#include <cstdint>

namespace corvane::platform {

#if CORVANE_TEST_HOOKS
// Throws what CORVANE_TEST_THROW_AT_STEP asks for when `step_index` is the step it names.
void throw_if_asked_at_step(uint64_t step_index);
#else
inline void throw_if_asked_at_step(uint64_t) {}
#endif

}  // namespace corvane::platform
