// Reading a call's JSON text. JSON values are copied, compared and written
// recursively, so a call nested deep enough could exhaust a thread's stack;
// such calls are refused before anything is built from them. No command takes
// anything nearly as deep as the limit.
#pragma once

#include <string_view>

#include "core/bridge/outcome.h"

namespace tallowin {

inline constexpr int kMaxCallNesting = 1000;

// Whether the arrays and objects in `text` (taken as JSON) are nested no
// deeper than kMaxCallNesting. Reads the text once and builds nothing.
bool call_nesting_allowed(std::string_view text);

// `text` as JSON; discarded when it is malformed or nested too deeply.
Json parse_call_json(std::string_view text);

}  // namespace tallowin
