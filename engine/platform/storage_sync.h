#pragma once
// Makes committed saves outlive the program. On a desktop a committed SQLite write is
// already on disk; in a page the files live in memory and are copied to IndexedDB
// (IDBFS, mounted by the page before the game starts) after each commit, so a reload or
// a closed tab loses nothing that was committed.
namespace engine::storage {

/// Before the first SQLite file opens (idempotent). A page has no file locks (its
/// fcntl pretends), and its mmap copies, so two connections to one file would write over
/// each other unseen: there SQLite locks with lock folders, and WAL is off.
void PrepareFiles();

/// Main thread, after a commit. Cheap to call often: copies run one at a time, and
/// commits during a copy are taken by one more copy after it.
void Committed();

}  // namespace engine::storage
