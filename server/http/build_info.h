#pragma once
// What build is running (--version, /metrics, the start-up line).
namespace ftserver {
const char* ServerVersion();
const char* ServerCommit();
}  // namespace ftserver
