#!/usr/bin/env bash
# The self-test of sqlite_open_check.sh: each way of opening SQLite below, in a source of its own,
# must make the check fail; the same lines in the one allowed file, and a source without them, pass.
set -uo pipefail
check="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sqlite_open_check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bypasses=(
  'int rc = sqlite3_open(path, &db);'
  'int rc = sqlite3_open_v2 (path, &db, SQLITE_OPEN_READONLY, nullptr);'
  $'int rc = sqlite3_open_v2\n    (path, &db, flags, nullptr);'
  'int rc = ::sqlite3_open16(path, &db);'
  'auto* opener = &sqlite3_open_v2;'
  'using Open = decltype(sqlite3_open); Open* opener = sqlite3_open;'
  'void* symbol = dlsym(library, "sqlite3_open_v2");'
  'sqlite3_deserialize(db, "main", bytes, size, size, 0);'
)
failures=0
n=0
for code in "${bypasses[@]}"; do
  n=$((n + 1))
  rm -rf "$work/tree"
  for file in workbench/frame/bypass.cpp quality/shell/bypass.h; do
    mkdir -p "$work/tree/$(dirname "$file")"
    printf '#include <sqlite3.h>\nvoid f() {\n%s\n}\n' "$code" > "$work/tree/$file"
    if bash "$check" "$work/tree" >/dev/null; then
      echo "not caught in $file: $code"
      failures=1
    fi
    rm "$work/tree/$file"
  done
done

# The opener itself may, and a source that only uses connections passes.
rm -rf "$work/tree"
mkdir -p "$work/tree/workbench/sqlite" "$work/tree/workbench/database"
printf '%s\n' "${bypasses[@]}" > "$work/tree/workbench/sqlite/connection.cpp"
printf 'sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);\nopenSqliteFile(path);\n// sqlite3_opened\n' \
  > "$work/tree/workbench/database/reader.cpp"
if ! bash "$check" "$work/tree"; then
  echo "the opener or a plain user of connections was refused"
  failures=1
fi
[ $failures -eq 0 ] && echo "all $n ways of opening SQLite caught"
exit $failures
