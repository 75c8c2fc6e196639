// crash_point.h — a test build's way to stop the engine dead right after its
// Nth file operation (environment CORVANE_TEST_KILL_AT_FILE_OP=N), so that
// tests can check what a re-run makes of every half-done state. Compiled in
// only with CORVANE_TEST_HOOKS; elsewhere the call does nothing.
#pragma once

namespace corvane::platform {

#if CORVANE_TEST_HOOKS
// Counts one finished file operation; kills the process when the count
// reaches N, with no clean-up of any kind, as a power cut or SIGKILL would.
void file_operation_done();
#else
inline void file_operation_done() {}
#endif

}  // namespace corvane::platform
