// The one place where SQLite's failures become the text a user reads: a Chinese sentence from
// SQLite's result code (locked, busy, damaged, not a database, not authorised, read-only, disk
// full, …) naming the file, and, for a statement SQLite could not read, where in it. SQLite's own
// message goes to the console. Every tool that opens a SQLite file (the resource library, the
// signal dialog, the database tools, the drill-down) reports its failures through here.
//
// Thread-safe: plain functions; `db` is the caller's connection, used by the caller's thread.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace veltora::workbench {

// The sentence for SQLite's result `code` (an extended code is read by its primary code) on the
// file `file` (empty: a database without a file): "数据库文件 a.db 已损坏", "文件 a.db 不是 SQLite
// 数据库", "数据库文件 a.db 正被其他程序或连接使用", …; a code no sentence covers gives one with
// SQLite's code number.
std::string sqliteFailureSentence(int code, const std::string& file);

// The failure just reported: on connection `db` (nullptr when no connection was made) with result
// `code` (0: the connection's extended code). `message` is SQLite's text when the caller has it
// (sqlite3_exec's), otherwise the connection's message is taken; either goes to the console.
// `sql` is the statement's text, whose character position of the fault is named when SQLite found
// one in it.
std::string sqliteCause(sqlite3* db, int code, const std::string& file, std::string_view sql = {},
                        std::string_view message = {});

}  // namespace veltora::workbench
