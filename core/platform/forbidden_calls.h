// Compiled into every source of the programs and of the tools that build their data (cmake/Veltora.cmake
// puts it first with -include), never into tests, fuzz targets or benchmarks. It marks the C
// library's and the system's own ways of making, opening, renaming and linking a file unavailable,
// so that a call to one of them, under any spelling (std::fopen, ::open with numeric flags, a mode
// held in a variable, a call split over lines, the function's address taken), fails to compile:
//
//   every file the programs write goes through platform::FileReplacement (core/platform/files.h),
//   which writes beside the target and renames into place once the file is whole.
//
// The few sources that make these calls on the file replacement's behalf (core/platform/files.cpp,
// core/platform/http.cpp, workbench/database/writeback_vfs.cpp) reach the one call each needs
// through a declaration of their own bound to the library's symbol (`__asm__("open")`), compiled as
// a file of their own (not in a unity batch); the check of the built objects
// (tests/source_checks/outside_symbols_check.py) makes sure no other object refers to these
// symbols, which also catches the C++ library's writers (std::ofstream, std::filesystem::rename …)
// that a declaration here cannot reach, and the compiler's view of the sources
// (tests/source_checks/compiler_view_check.py) that no other source binds a declaration by __asm__.
//
// dlsym and dlvsym are refused too: a symbol looked up by its name in a text would get round both
// checks, and the programs look up none. Last, the names of the tests' passes for HTTP requests and
// for the readers of table files are poisoned (see the end of this file).
//
// It also marks the source as one of the programs' for the headers whose rules hold there alone:
// core/io/write.h makes a save's report impossible to drop.
#pragma once

#define VELTORA_PROGRAM_SOURCE 1

#ifdef __cplusplus

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#define VELTORA_FORBIDDEN_FILE_CALL \
  __attribute__((unavailable("files are written through platform::FileReplacement (core/platform/files.h)")))
#define VELTORA_FORBIDDEN_LOOKUP \
  __attribute__((unavailable("the programs call the system by name, never through a symbol looked up at run time")))

extern "C" {

// <stdio.h>
FILE* fopen(const char* __restrict, const char* __restrict) VELTORA_FORBIDDEN_FILE_CALL;
FILE* fopen64(const char* __restrict, const char* __restrict) VELTORA_FORBIDDEN_FILE_CALL;
FILE* freopen(const char* __restrict, const char* __restrict, FILE* __restrict) VELTORA_FORBIDDEN_FILE_CALL;
FILE* freopen64(const char* __restrict, const char* __restrict, FILE* __restrict) VELTORA_FORBIDDEN_FILE_CALL;
FILE* fdopen(int, const char*) __THROW VELTORA_FORBIDDEN_FILE_CALL;
FILE* tmpfile(void) VELTORA_FORBIDDEN_FILE_CALL;
FILE* tmpfile64(void) VELTORA_FORBIDDEN_FILE_CALL;
int rename(const char*, const char*) __THROW VELTORA_FORBIDDEN_FILE_CALL;
int renameat(int, const char*, int, const char*) __THROW VELTORA_FORBIDDEN_FILE_CALL;
int renameat2(int, const char*, int, const char*, unsigned int) __THROW VELTORA_FORBIDDEN_FILE_CALL;

// <fcntl.h>
int open(const char*, int, ...) VELTORA_FORBIDDEN_FILE_CALL;
int open64(const char*, int, ...) VELTORA_FORBIDDEN_FILE_CALL;
int openat(int, const char*, int, ...) VELTORA_FORBIDDEN_FILE_CALL;
int openat64(int, const char*, int, ...) VELTORA_FORBIDDEN_FILE_CALL;
int creat(const char*, mode_t) VELTORA_FORBIDDEN_FILE_CALL;
int creat64(const char*, mode_t) VELTORA_FORBIDDEN_FILE_CALL;
int open_by_handle_at(int, struct file_handle*, int) VELTORA_FORBIDDEN_FILE_CALL;

// <unistd.h>
int link(const char*, const char*) __THROW VELTORA_FORBIDDEN_FILE_CALL;
int linkat(int, const char*, int, const char*, int) __THROW VELTORA_FORBIDDEN_FILE_CALL;
int symlink(const char*, const char*) __THROW VELTORA_FORBIDDEN_FILE_CALL;
int symlinkat(const char*, int, const char*) __THROW VELTORA_FORBIDDEN_FILE_CALL;
int truncate(const char*, __off_t) __THROW VELTORA_FORBIDDEN_FILE_CALL;
int truncate64(const char*, __off64_t) __THROW VELTORA_FORBIDDEN_FILE_CALL;

// <stdlib.h>: temporary files of one's own (platform::createTempFile makes them)
int mkstemp(char*) VELTORA_FORBIDDEN_FILE_CALL;
int mkstemp64(char*) VELTORA_FORBIDDEN_FILE_CALL;
int mkstemps(char*, int) VELTORA_FORBIDDEN_FILE_CALL;
int mkstemps64(char*, int) VELTORA_FORBIDDEN_FILE_CALL;
int mkostemp(char*, int) VELTORA_FORBIDDEN_FILE_CALL;
int mkostemp64(char*, int) VELTORA_FORBIDDEN_FILE_CALL;
int mkostemps(char*, int, int) VELTORA_FORBIDDEN_FILE_CALL;
int mkostemps64(char*, int, int) VELTORA_FORBIDDEN_FILE_CALL;

// <spawn.h>: a file opened for a child process
int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* __restrict, int, const char* __restrict, int,
                                     mode_t) __THROW VELTORA_FORBIDDEN_FILE_CALL;

// <dlfcn.h>
void* dlsym(void* __restrict, const char* __restrict) __THROW VELTORA_FORBIDDEN_LOOKUP;
void* dlvsym(void* __restrict, const char* __restrict, const char* __restrict) __THROW VELTORA_FORBIDDEN_LOOKUP;

}  // extern "C"

#undef VELTORA_FORBIDDEN_FILE_CALL
#undef VELTORA_FORBIDDEN_LOOKUP

// The tests' pass for HTTP requests (core/platform/http.h names it through this macro): a source of
// the programs cannot name it, so it sends only through the doors http.h names.
#define VELTORA_HTTP_TEST_PASS HttpTestPass
#pragma GCC poison HttpTestPass

// The tests' pass for the readers of table files (core/io/read_pass.h), likewise: a source of the
// programs reads a table file only through the doors read_pass.h names.
#define VELTORA_READ_TEST_PASS ReadTestPass
#pragma GCC poison ReadTestPass

#endif  // __cplusplus
