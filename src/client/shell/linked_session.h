#pragma once

#include "client/services/session_module.h"

namespace cartwell {

// The session's calls as this program links them: what the session module exports, and what
// the test programs, which link everything, set directly.
TSessionModule& LinkedSession();

} // namespace cartwell
