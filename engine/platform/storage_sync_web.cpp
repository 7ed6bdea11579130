#include <emscripten.h>

#include "engine/platform/storage_sync.h"

namespace engine::storage {

void Committed() {
    // One copy at a time; a commit during it asks for one more once it ends.
    EM_ASM({
        const s = Module.ftStorage || (Module.ftStorage = {busy: false, again: false, failed: false});
        if (s.busy) {
            s.again = true;
            return;
        }
        const run = function() {
            s.busy = true;
            s.again = false;
            FS.syncfs(false, function(err) {
                s.busy = false;
                if (err && !s.failed) {
                    s.failed = true;
                    console.warn("PREFS: copying saves to IndexedDB failed: " + err);
                }
                if (s.again) run();
            });
        };
        run();
    });
}

}  // namespace engine::storage
