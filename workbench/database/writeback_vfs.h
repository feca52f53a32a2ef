// The SQLite file layer of the connections that change database files: SQLite's own (the default
// VFS) with one addition. While a transaction writes its rollback journal, the journal is handed
// to the disk every few megabytes (Linux's sync_file_range, which starts the write-out and does not
// wait for it), rather than all at once when SQLite flushes it before changing the database. A
// transaction that changes many pages (the removal of duplicate rows from a big table) then finds
// its journal on the disk already when it flushes it, and its commit waits far less.
//
// Nothing else changes: every write and every flush SQLite asks for is done as it asks, in its
// order and at once, so a file is exactly as safe against a crash as with the default VFS (the
// operating system may always write a page out before the flush; here it is only asked to). The
// database file itself is SQLite's alone: the layer opens no descriptor of its own on it, since
// closing one would drop every lock the process holds on the file.
//
// Engine only; thread-safe (the layer is registered once and keeps no state beside each journal).
#pragma once

namespace veltora::workbench::database {

// The name of that VFS for sqlite3_open_v2, registered on first use (never the default VFS).
const char* writebackVfs();

}  // namespace veltora::workbench::database
