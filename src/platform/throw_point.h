// throw_point.h — a test build's way to make the install throw at the start
// of a chosen step (environment CORVANE_TEST_THROW_AT_STEP="<index>:<kind>")
// or between steps, in the probe after a chosen step
// (CORVANE_TEST_THROW_AFTER_STEP="<index>:<kind>"): the step's index from 0;
// kind "bad-alloc", "exception" or "other", a value that is no
// std::exception. Tests check with it that an exception inside a step is that
// step's failure and one between steps the install's. Compiled in only with
// CORVANE_TEST_HOOKS; elsewhere the calls do nothing.
#pragma once

#include <cstdint>

namespace corvane::platform {

#if CORVANE_TEST_HOOKS
// Throws what CORVANE_TEST_THROW_AT_STEP asks for when `step_index` is the step it names.
void throw_if_asked_at_step(uint64_t step_index);
// Throws what CORVANE_TEST_THROW_AFTER_STEP asks for when `step_index` is the step it names.
void throw_if_asked_after_step(uint64_t step_index);
#else
inline void throw_if_asked_at_step(uint64_t) {}
inline void throw_if_asked_after_step(uint64_t) {}
#endif

}  // namespace corvane::platform
