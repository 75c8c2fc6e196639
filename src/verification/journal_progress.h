// journal_progress.h — whether the journal beside a game records a finished
// setup: read as any JSON value, so that a journal too damaged for the full
// record still tells an interrupted setup or restore.
#pragma once

#include <string_view>

#include "util/error.h"

namespace corvane {

// True when the text's member "after" is null or missing (a setup that never
// recorded its outcome) or its member "restoring" is true (a restore under
// way); a value that is not an object has neither member. Fails with the JSON
// reader's message when the text is not one JSON value.
Result<bool> journal_unfinished(std::string_view text);

}  // namespace corvane
