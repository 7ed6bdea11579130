#include "engine/platform/storage_sync.h"

namespace engine::storage {

void Committed() {}  // SQLite's own syncs already made it durable

}  // namespace engine::storage
