#!/usr/bin/env bash
# SQLite is opened one way: through workbench/sqlite/connection.cpp, which refuses ATTACH and the
# loading of extensions on every connection, undoes a cut-off change before a read-only read, and
# names the user's file in every failure. This fails, naming the file and line, when a source of the
# programs (core, launcher, workbench, basicstats, quality, data) names one of SQLite's opening
# functions (sqlite3_open, sqlite3_open_v2, sqlite3_open16, sqlite3_deserialize) anywhere else. The
# name is searched as a word wherever it stands, so neither the spacing or line breaks of a call, nor
# taking the function's address, nor looking it up by its name in a text gets round the check.
#
#   sqlite_open_check.sh [top folder]   (default: this repository; the self-test passes another)
set -uo pipefail
top=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
cd "$top" || exit 2

allowed=workbench/sqlite/connection.cpp
folders=()
for folder in core launcher workbench basicstats quality data; do
  [ -d "$folder" ] && folders+=("$folder")
done
[ ${#folders[@]} -gt 0 ] || exit 0

status=0
while IFS= read -r hit; do
  [ "${hit%%:*}" = "$allowed" ] && continue
  echo "SQLite opened outside $allowed: $hit"
  status=1
done < <(grep -rnwE --include=*.cpp --include=*.h --include=*.inc --include=*.c \
  'sqlite3_open(_v2|16)?|sqlite3_deserialize' "${folders[@]}")
exit $status
