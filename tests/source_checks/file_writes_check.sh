#!/usr/bin/env bash
# The programs write a file one way only: through platform::FileReplacement (core/platform/files.h),
# which builds the new file beside its target and renames it into place once it is written whole and
# flushed, so a failed save leaves the old file byte for byte.
#
# Most of this rule is kept by the toolchain, not by this search: the compiler refuses the C
# library's raw file calls in the programs' sources (core/platform/forbidden_calls.h, tried by
# compile_refusals.py), and the built objects show which sources refer to the raw calls, to the C++
# library's writers (std::ofstream, std::filesystem's copies and renames) and to the libraries'
# calls that write a file by its name (raw_calls_check.py). This search keeps what neither sees: the
# flags with which a library opens a file it is allowed to open for reading (libzip's ZIP_CREATE,
# SQLite's SQLITE_OPEN_CREATE), SQL that writes a file (VACUUM INTO), a C++ stream opened for writing
# by its mode, a system call made by its number (syscall), and names of writers it is cheaper to name at their line (output streams, copies,
# renames). A flag held in a variable gets past a search: the opening calls of libzip and SQLite
# are few and read by people for that reason.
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
#
#   file_writes_check.sh [TOP_FOLDER]   (default: this repository; the self-test passes another)
#   file_writes_check.sh --self-test    feeds the search the writes it must catch and the ones it must pass
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" = "--self-test" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  caught=(
    'quality/shell/c.cpp|std::ifstream in(path, std::ios::in | std::ios::out);'
    'core/io/c.cpp|std::ifstream in(path, std::ios_base::app);'
    'basicstats/shell/d.cpp|std::filebuf buffer; buffer.open(path, mode);'
    'core/io/e.cpp|zip_open(name, ZIP_CREATE | ZIP_TRUNCATE, &code);'
    'core/io/e.cpp|zip_open(name, ZIP_TRUNCATE, &code);'
    'workbench/tables/f.cpp|openDatabase(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);'
    'workbench/database/g.cpp|run(db, "VACUUM INTO " + quoted(target));'
    'workbench/database/g.cpp|run(db, "vacuum   into ?");'
    'core/platform/h.cpp|const long fd = syscall(SYS_openat, AT_FDCWD, name, O_WRONLY | O_CREAT, 0644);'
    'workbench/frame/i.cpp|const long done = ::syscall (number, old, fresh);'
  )
  passed=(
    'core/io/k.cpp|std::ifstream in(path, std::ios::binary);'
    'core/platform/zip.cpp|zip_open(name, ZIP_CREATE | ZIP_TRUNCATE, &code);'
    'workbench/assist/code/py_runner.cpp|std::ofstream out(file, std::ios::binary | std::ios::trunc);'
    'workbench/database/table_writer.cpp|run(db, "VACUUM INTO ?");'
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

# A C++ stream opened for writing by its mode (an ifstream with ios::out writes too), or a file
# buffer opened by hand: the objects show std::ofstream and std::fstream, not the mode.
check 'filebuf|ios(_base)?::(out|app|trunc)\b' workbench/assist/code/py_runner.cpp
# libzip opens archives for reading in several places; only the file replacement's creates one.
check 'ZIP_CREATE|ZIP_TRUNCATE' core/platform/zip.cpp
# The flag with which SQLite makes a new file, and the SQL (in any case) that copies a database into
# a new file.
check 'SQLITE_OPEN_CREATE' workbench/sqlite/connection.cpp
check '[Vv][Aa][Cc][Uu][Uu][Mm]\s+[Ii][Nn][Tt][Oo]' workbench/database/table_writer.cpp
# A system call made by its number: the C++ library's own atomic waits call syscall() inline, so
# neither the compiler nor the objects can tell such a call from them.
check '\bsyscall\s*\(|\bSYS_\w+'

exit $failed
