#include <emscripten.h>
#include <sqlite3.h>

#include "engine/core/log.h"
#include "engine/platform/storage_sync.h"

namespace engine::storage {

void PrepareFiles() {
    static const bool done = [] {
        sqlite3_vfs* dotfile = sqlite3_vfs_find("unix-dotfile");
        if (!dotfile || sqlite3_vfs_register(dotfile, 1) != SQLITE_OK) {
            Log::Error("SAVE: SQLite's lock-folder files are missing; saves may clash between threads");
            return false;
        }
        Log::Info("SAVE: SQLite locks with lock folders here (no file locks in a page); no WAL");
        return true;
    }();
    (void)done;
}

void Committed() {
    // One copy at a time; a commit during it asks for one more once it ends.
    EM_ASM({
        const s = Module.ftStorage || (Module.ftStorage = {busy: false, again: false, failed: false, retries: 0});
        if (s.busy) {
            s.again = true;
            return;
        }
        const run = function() {
            s.busy = true;
            s.again = false;
            FS.syncfs(false, function(err) {
                s.busy = false;
                // A file that went away mid-copy (a journal SQLite just removed): copy again.
                if (err && err.errno === 44 && s.retries < 3) {
                    ++s.retries;
                    s.again = true;
                } else if (err && !s.failed) {
                    s.failed = true;
                    console.warn("PREFS: copying saves to IndexedDB failed: " + err + " (errno " + err.errno + ")");
                }
                if (!err) s.retries = 0;
                if (s.again) run();
            });
        };
        run();
    });
}

}  // namespace engine::storage
