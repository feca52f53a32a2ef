#include "workbench/library/sqlite_failure.h"

#include <sqlite3.h>

#include "core/platform/failure_text.h"

namespace veltora::workbench {

std::string sqliteFailureSentence(int code, const std::string& file) {
  // The database followed by more of the sentence ("数据库文件 a.db " before a word) and at its end.
  const std::string object = file.empty() ? "数据库" : "数据库文件 " + file;
  const std::string subject = file.empty() ? object : object + " ";
  switch (code & 0xFF) {
    case SQLITE_CANTOPEN:
      return file.empty() ? "无法打开数据库" : "无法打开数据库文件 " + file + "（文件或文件夹不存在、文件夹不可写或没有权限？）";
    case SQLITE_NOTADB: return file.empty() ? "数据不是 SQLite 数据库" : "文件 " + file + " 不是 SQLite 数据库";
    case SQLITE_CORRUPT: return subject + "已损坏";
    case SQLITE_AUTH: return subject + "在这里只能读取，这条语句不被允许";
    case SQLITE_READONLY: return subject + "是只读的，无法写入";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return subject + "正被其他程序或连接使用";
    case SQLITE_FULL: return "磁盘已满，无法写入" + object;
    case SQLITE_IOERR: return "读写" + subject + "时出错";
    case SQLITE_PERM: return "没有访问" + subject + "的权限";
    case SQLITE_NOMEM: return "内存不足，无法处理" + object;
    case SQLITE_CONSTRAINT: return "写入" + subject + "的数据违反了表的约束";
    case SQLITE_TOOBIG: return subject + "中的数据超过了 SQLite 的长度上限";
    case SQLITE_INTERRUPT: return subject + "上的语句已被中断";
    case SQLITE_RANGE:
    case SQLITE_MISMATCH: return subject + "的语句参数不对";
    case SQLITE_ERROR: return subject + "无法执行该语句：语句有误，或其中的表或列不存在";
    default: return subject + "无法执行该语句（SQLite 错误码 " + std::to_string(code & 0xFF) + "）";
  }
}

std::string sqliteCause(sqlite3* db, int code, const std::string& file, std::string_view sql,
                        std::string_view message) {
  if (code == 0 && db != nullptr) code = sqlite3_extended_errcode(db);
  const std::string words(!message.empty() ? message : db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  platform::noteLibraryWords("SQLite", words);
  // The authorizer's refusal of a function, or of a statement SQLite runs for a virtual table, comes
  // as a plain error: its message is the only sign of it.
  if (words.starts_with("not authorized")) code = SQLITE_AUTH;
  // Without a file named by the caller, the connection's file when it has one on disk (a database
  // in memory has none, or a name that is no path).
  std::string named = file;
  if (named.empty() && db != nullptr) {
    const char* name = sqlite3_db_filename(db, "main");
    if (name != nullptr && name[0] == '/') named = name;
  }
  std::string sentence = sqliteFailureSentence(code, named);
  const int offset = db != nullptr && (code & 0xFF) == SQLITE_ERROR ? sqlite3_error_offset(db) : -1;
  if (offset >= 0 && static_cast<std::size_t>(offset) <= sql.size()) {
    std::size_t position = 1;
    for (std::size_t at = 0; at < static_cast<std::size_t>(offset); ++at) {
      position += (static_cast<unsigned char>(sql[at]) & 0xC0) != 0x80;
    }
    sentence += "（语句的第 " + std::to_string(position) + " 个字符附近）";
  }
  return sentence;
}

}  // namespace veltora::workbench
