#!/usr/bin/env bash
# The programs write a file one way only: through platform::FileReplacement (core/platform/files.h),
# which builds the new file beside its target and renames it into place once it is written whole and
# flushed, so a failed save leaves the old file byte for byte. This fails when a source of the
# programs (or of the tools that build their data) opens a file for writing any other way: output
# streams, fopen for writing, open() with writing flags, temporary files of its own, Cairo or
# libxlsxwriter writing a file by name, libzip or SQLite creating a file, copies, renames.
#
# The exceptions, each for the one file and pattern named:
#   core/platform/files.cpp     the file replacement itself (its copies and renames) and createTempFile
#   core/platform/zip.cpp       libzip creates the archive at the path of its file replacement
#   core/platform/http.cpp      a download goes to the fresh temporary file createTempFile made for it
#   workbench/assist/code/py_runner.cpp
#                               the tables handed to the embedded Python runner, written into the
#                               program's private temporary folder for that run only
#   workbench/sqlite/connection.cpp
#                               the one opener of SQLite: databases the tools change in place (saved
#                               tables, appends, de-duplication), the batch import's new database and
#                               a backup at the path of their file replacement, databases in memory
#   workbench/database/table_writer.cpp
#                               a backup copied by SQLite into the new file of its file replacement
#   workbench/database/writeback_vfs.cpp
#                               a descriptor with write access on a journal SQLite has made, through
#                               which its disk space is taken ahead; nothing is written through it
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

folders=(core launcher workbench basicstats quality data)
failed=0

# check PATTERN ALLOWED-FILE...
check() {
  local pattern=$1
  shift
  local hits
  hits=$(grep -rnE --include=*.cpp --include=*.h --include=*.inc "$pattern" "${folders[@]}" || true)
  for allowed in "$@"; do
    hits=$(printf '%s\n' "$hits" | grep -v "^$allowed:" || true)
  done
  if [ -n "$hits" ]; then
    printf 'A file is written other than through platform::FileReplacement (pattern %s):\n%s\n\n' "$pattern" "$hits"
    failed=1
  fi
}

check 'ofstream|std::fstream|basic_fstream' workbench/assist/code/py_runner.cpp
check '_?w?fopen\s*\([^;]*"[^"]*[wa+][^"]*"' core/platform/http.cpp
check 'fdopen|freopen'
check 'O_CREAT|O_RDWR|O_TRUNC|O_APPEND|\bcreat\s*\(|mko?stemps?\s*\(' core/platform/files.cpp
check 'O_WRONLY' core/platform/files.cpp workbench/database/writeback_vfs.cpp
check 'cairo_(pdf|ps|svg)_surface_create\s*\(|cairo_surface_write_to_png\s*\(|png_init_io|jpeg_stdio_dest'
check 'workbook_new'
check '\.save_file\s*\('
check 'ZIP_CREATE|ZIP_TRUNCATE' core/platform/zip.cpp
check 'sqlite3_open16?\s*\(|SQLITE_OPEN_CREATE' workbench/sqlite/connection.cpp
check 'sqlite3_backup_init|VACUUM\s+INTO' workbench/database/table_writer.cpp
check 'copy_file|filesystem::copy\b|fs::copy\b|copy_options' core/platform/files.cpp
check '(std::filesystem::|fs::|std::|(^|[^[:alnum:]_.])::)rename(at2)?\s*\(|::link\s*\(' core/platform/files.cpp

exit $failed
