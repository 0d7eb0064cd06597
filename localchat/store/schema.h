// The store's tables: the schema script run at every opening, then the
// migrations that add the columns of later versions. Both are idempotent.
#pragma once

#include <string_view>

#include "core/result.h"
#include "core/storage/sqlite.h"

namespace tallowin::localchat {

// The first schema, byte for byte; it begins with a line break.
extern const std::string_view kSchemaScript;

// Runs the script, then adds each missing column. The first failing
// statement stops with its error.
Status apply_schema(Database& db);

}  // namespace tallowin::localchat
