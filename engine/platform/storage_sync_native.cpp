#include "engine/platform/storage_sync.h"

namespace engine::storage {

void PrepareFiles() {}

void Committed() {}  // SQLite's own syncs already made it durable

}  // namespace engine::storage
