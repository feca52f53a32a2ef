// The SQLite file layer of the connections that change database files: every connection's own
// (workbench/sqlite/connection.h: SQLite's default VFS) with two additions to the rollback journal, which a transaction that changes many pages
// (the removal of duplicate rows from a big table) writes page by page before it changes them:
// - the journal records, which SQLite writes in three small writes each, are gathered and handed on
//   in writes of up to 64 KiB;
// - the journal is handed to the disk every few megabytes (Linux's sync_file_range, which starts
//   the write-out and does not wait for it) rather than all at once when SQLite flushes it, so that
//   the flush finds it on the disk already.
//
// A file is exactly as safe against a crash as with the default VFS. Every flush SQLite asks for is
// done when it asks, after everything written before it. Gathered records are handed on before
// anything else is done with the journal, and before anything is written to its database file or
// that file is flushed, truncated or unlocked, so the database file never holds a changed page
// whose original is not in the journal, with or without flushes; a write that is no record appended
// at the journal's end (a header, in some journal modes the mark of a commit) is handed on at once.
// Starting a write-out early only asks for what the operating system may always do.
//
// A full disk meets the transaction where it meets SQLite's own journal: the disk space of the
// records to be gathered is taken (fallocate) before they are gathered, and a record for which it
// is not there goes to the file at once and fails there. The transaction is then undone and the
// journal removed, as with the default VFS. Records that could not be handed on are given up: their
// pages never reached the database file.
//
// The database file itself is SQLite's: the layer opens no descriptor of its own on it, since
// closing one would drop every lock the process holds on the file.
//
// Engine only; thread-safe (the layer is registered once; each file is used as SQLite uses it).
#pragma once

namespace veltora::workbench::database {

// The name of that VFS, for SqliteFileOptions::vfs (workbench/sqlite/connection.h), registered on
// first use (never the default VFS).
const char* writebackVfs();

}  // namespace veltora::workbench::database
