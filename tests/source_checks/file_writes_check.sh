#!/usr/bin/env bash
# The programs write a file one way only: through platform::FileReplacement (core/platform/files.h),
# which builds the new file beside its target and renames it into place once it is written whole and
# flushed, so a failed save leaves the old file byte for byte.
#
# Most of this rule is kept by the toolchain, not by this search: the compiler refuses the C
# library's raw file calls in the programs' sources (core/platform/forbidden_calls.h, tried by
# compile_refusals.py); the built objects show that every symbol taken from outside the project is
# used where the reviewed table allows it (outside_symbols_check.py: the raw calls, the C++
# library's writers, the libraries' calls that write a file by its name); the compiler's view of
# the sources shows the mode every C++ stream is opened with and every system call made by its
# number (compiler_view_check.py); SQLite refuses, on every connection its one opener makes, the SQL
# that writes another file (ATTACH, VACUUM INTO). This search keeps what none of them sees: the
# flags, macros to the compiler, with which a library opens a file it is allowed to open for
# reading (libzip's ZIP_CREATE, SQLite's SQLITE_OPEN_CREATE). A flag held in a variable gets past a
# search: the opening calls of libzip and SQLite are few and read by people for that reason.
#
# The exceptions, each for the one file and pattern named:
#   core/platform/zip.cpp       libzip creates the archive at the path of its file replacement
#   workbench/sqlite/connection.cpp
#                               the one opener of SQLite: databases the tools change in place (saved
#                               tables, appends, de-duplication), the batch import's new database and
#                               a backup at the path of their file replacement, databases in memory
#
#   file_writes_check.sh [TOP_FOLDER]   (default: this repository; the self-test passes another)
#   file_writes_check.sh --self-test    feeds the search the writes it must catch and the ones it must pass
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" = "--self-test" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  caught=(
    'core/io/e.cpp|zip_open(name, ZIP_CREATE | ZIP_TRUNCATE, &code);'
    'core/io/e.cpp|zip_open(name, ZIP_TRUNCATE, &code);'
    'workbench/tables/f.cpp|openDatabase(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);'
  )
  passed=(
    'core/platform/zip.cpp|zip_open(name, ZIP_CREATE | ZIP_TRUNCATE, &code);'
    'workbench/sqlite/connection.cpp|flags |= SQLITE_OPEN_CREATE;'
  )
  failed=0
  for one in "${caught[@]}"; do
    rm -rf "$scratch/tree" && mkdir -p "$scratch/tree/$(dirname "${one%%|*}")"
    echo "${one#*|}" >"$scratch/tree/${one%%|*}"
    if bash "$here/file_writes_check.sh" "$scratch/tree" >/dev/null; then
      echo "self-test: not caught: ${one%%|*}: ${one#*|}"
      failed=1
    fi
  done
  rm -rf "$scratch/tree"
  for one in "${passed[@]}"; do
    mkdir -p "$scratch/tree/$(dirname "${one%%|*}")"
    echo "${one#*|}" >"$scratch/tree/${one%%|*}"
  done
  if ! bash "$here/file_writes_check.sh" "$scratch/tree"; then
    echo "self-test: a write in its place was refused"
    failed=1
  fi
  [ "$failed" = 0 ] && echo "self-test passed: ${#caught[@]} writes caught, ${#passed[@]} in their places passed"
  exit $failed
fi

cd "${1:-$here/../..}"
folders=()
for folder in core launcher workbench basicstats quality data; do
  [ -d "$folder" ] && folders+=("$folder")
done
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

# libzip opens archives for reading in several places; only the file replacement's creates one.
check 'ZIP_CREATE|ZIP_TRUNCATE' core/platform/zip.cpp
# The flag with which SQLite makes a new file.
check 'SQLITE_OPEN_CREATE' workbench/sqlite/connection.cpp

exit $failed
