/*
 * Returns the version and commit given as build macros, or fixed fallbacks where they are
 * undefined.
 */
#include "server/http/build_info.h"

#ifndef FT_SERVER_VERSION
#define FT_SERVER_VERSION "0.0.0"
#endif
#ifndef FT_SERVER_COMMIT
#define FT_SERVER_COMMIT "unknown"
#endif

namespace ftserver {
const char* ServerVersion() { return FT_SERVER_VERSION; }
const char* ServerCommit() { return FT_SERVER_COMMIT; }
}  // namespace ftserver
