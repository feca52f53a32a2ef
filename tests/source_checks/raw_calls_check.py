#!/usr/bin/env python3
"""The calls that only one place of the programs may make, checked in what the build made of them.

The compiler refuses the C library's raw file calls in the programs' sources
(core/platform/forbidden_calls.h); what it cannot see is checked here, in the objects that the
programs are linked from: every object on the link line of a program of the build's bin/ and data/
folders (the archives of the product libraries, member by member, and the programs' own objects).
An object that refers to one of the symbols below, other than the objects of the sources named
allowed for it, fails the check, naming the object and the symbol. The symbol is what counts, not
its spelling in the source: a declaration of one's own bound to the symbol (`__asm__("open")`), a
call through a pointer, a C++ library class used under another name, or a call inlined from a
header all leave the same reference. The allowed sources are compiled as objects of their own
(VELTORA_OWN_OBJECT_SOURCES in cmake/Veltora.cmake), which the check makes sure of.

What is checked:
  - the raw file calls (fopen, open, openat, rename, renameat2, link, mkstemps … and the rest that
    forbidden_calls.h refuses): every file the programs write goes through platform::FileReplacement;
  - the C++ library's writers the compiler cannot refuse: std::ofstream, std::fstream and the
    copies, renames and links of std::filesystem;
  - the libraries' calls that write a file by its name (Cairo's PDF, PostScript and SVG surfaces and
    PNG output, libpng's and libjpeg's stdio output, libxlsxwriter's workbooks, pugixml's save_file);
  - SQLite opened by workbench/sqlite/connection.cpp alone, a backup made by table_writer.cpp alone;
  - PCRE2 reached through core/text/regex.cpp alone (every match under its limits);
  - a table saved as an XLS workbook only by io::writeWorkbook (core/io), which decides between XLS
    and XLSX.

    raw_calls_check.py BUILD_FOLDER              checks the build
    raw_calls_check.py --self-test BUILD_FOLDER  compiles the ways round the check with the programs'
                                                 flags and makes sure each is caught
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache folder beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compile_refusals import flags_of, product_entries  # noqa: E402  (the programs' compile commands)

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

FILES = "core/platform/files.cpp"
HTTP = "core/platform/http.cpp"
VFS = "workbench/database/writeback_vfs.cpp"
PY_RUNNER = "workbench/assist/code/py_runner.cpp"
CONNECTION = "workbench/sqlite/connection.cpp"
TABLE_WRITER = "workbench/database/table_writer.cpp"
REGEX = "core/text/regex.cpp"


def names(*symbols):
    return r"(?:" + "|".join(re.escape(s) for s in symbols) + r")"


# (what, pattern of the demangled symbol, allowed sources; a name ending in "/" allows a folder)
RULES = [
    ("a file opened by stdio", rf"^{names('fopen', 'fopen64')}$", [HTTP]),
    ("a file opened by the system", rf"^{names('open', 'open64', '__open_2', '__open64_2')}$", [FILES, VFS]),
    ("a file opened by the system", rf"^{names('openat', 'openat64', '__openat_2', '__openat64_2')}$", [FILES]),
    ("a file renamed or linked", rf"^{names('rename', 'renameat2', 'link')}$", [FILES]),
    ("a temporary file of one's own", rf"^{names('mkstemps', 'mkstemps64')}$", [FILES]),
    ("a raw file call", r"^" + names(
        "freopen", "freopen64", "fdopen", "tmpfile", "tmpfile64", "renameat", "linkat", "symlink", "symlinkat",
        "creat", "creat64", "truncate", "truncate64", "mkstemp", "mkstemp64", "mkostemp", "mkostemp64",
        "mkostemps", "mkostemps64", "open_by_handle_at", "posix_spawn_file_actions_addopen", "dlsym",
        "dlvsym") + r"$", []),
    ("a file written by a C++ stream", r"std::basic_(o?fstream)<", [PY_RUNNER]),
    ("a file copied, renamed or linked by std::filesystem",
     r"^std::filesystem::" + names("rename", "copy", "copy_file", "copy_symlink", "create_symlink",
                                   "create_hard_link", "create_directory_symlink", "resize_file") + r"\(", []),
    ("a file written by a library by its name",
     r"^" + names("cairo_pdf_surface_create", "cairo_ps_surface_create", "cairo_svg_surface_create",
                  "cairo_surface_write_to_png", "png_init_io", "jpeg_stdio_dest", "workbook_new",
                  "workbook_new_opt") + r"$|^pugi::xml_document::save_file\(", []),
    ("SQLite opened", rf"^{names('sqlite3_open', 'sqlite3_open_v2', 'sqlite3_open16', 'sqlite3_deserialize')}$",
     [CONNECTION]),
    ("a SQLite backup", r"^sqlite3_backup_init$", [TABLE_WRITER]),
    ("PCRE2 reached", r"^pcre2_\w+_8$", [REGEX]),
    ("a table saved as XLS without io::writeWorkbook", r"^veltora::io::writeXls\(", ["core/io/"]),
]

ALLOWED_SOURCES = sorted({s for _, _, allowed in RULES for s in allowed if not s.endswith("/")})


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def product_programs(build):
    """The link lines' objects and archives of the programs in the build's bin/ and data/ folders."""
    targets = run(["ninja", "-C", build, "-t", "targets", "all"], check=True).stdout
    programs = [line.split(":")[0] for line in targets.splitlines()
                if "EXECUTABLE_LINKER" in line and line.split(":")[0].split("/")[0] in ("bin", "data")]
    inputs = {}
    for program in programs:
        commands = run(["ninja", "-C", build, "-t", "commands", program], check=True).stdout.splitlines()
        if not commands:
            continue
        for word in shlex.split(commands[-1]):
            if word.endswith((".o", ".a")) and not os.path.isabs(word):
                inputs.setdefault(word, program)
    return inputs


def folder_of(path):
    """The source folder of an object or archive of the build ("core/platform")."""
    head = path.split("/CMakeFiles/")[0] if "/CMakeFiles/" in path else os.path.dirname(path)
    return head


def references(build, inputs):
    """(object as "archive(member)" or "object", source folder, member name, demangled symbol)."""
    found = []
    for path in sorted(inputs):
        listing = run(["nm", "-A", "-C", "--undefined-only", os.path.join(build, path)])
        for line in listing.stdout.splitlines():
            # "build/x/lib.a:member.o:                 U symbol" or "build/x.o:      U symbol"
            where, _, symbol = line.partition(" U ")
            if not symbol:
                continue
            where = where.strip().rstrip(":")
            member = where[len(os.path.join(build, path)) + 1:] if path.endswith(".a") else os.path.basename(path)
            label = f"{path}({member})" if path.endswith(".a") else path
            found.append((label, folder_of(path), member, symbol.strip()))
    return found


def allowed_here(allowed, folder, member):
    for source in allowed:
        if source.endswith("/"):
            if (folder + "/").startswith(source):
                return True
        elif folder == os.path.dirname(source) and member == os.path.basename(source) + ".o":
            return True
    return False


def check(found):
    problems = []
    for label, folder, member, symbol in found:
        for what, pattern, allowed in RULES:
            if re.search(pattern, symbol) and not allowed_here(allowed, folder, member):
                where = " or ".join(allowed) if allowed else "nowhere in the programs"
                problems.append(f"{label}: {what} ({symbol}), allowed {where}")
                break
    return problems


def own_objects(found_members, build):
    """Each allowed source must be an object of its own where it is built at all."""
    problems = []
    for source in ALLOWED_SOURCES:
        folder = os.path.dirname(source)
        member = os.path.basename(source) + ".o"
        built_here = [m for f, m in found_members if f == folder]
        if built_here and member not in built_here:
            problems.append(f"{source} is compiled in a unity batch: the check cannot tell its references "
                            "from its neighbours' (add it to VELTORA_OWN_OBJECT_SOURCES in cmake/Veltora.cmake)")
    return problems


def members(build, inputs):
    result = set()
    for path in inputs:
        if path.endswith(".a"):
            for member in run(["ar", "t", os.path.join(build, path)]).stdout.split():
                result.add((folder_of(path), member))
        else:
            result.add((folder_of(path), os.path.basename(path)))
    return result


def check_build(build):
    inputs = product_programs(build)
    if not inputs:
        print(f"no program built in {build}")
        return 1
    problems = own_objects(members(build, inputs), build) + check(references(build, inputs))
    for problem in problems:
        print(problem)
    if not problems:
        print(f"the raw calls of {len(set(inputs.values()))} programs ({len(inputs)} objects and archives) "
              "are in their places")
    return 1 if problems else 0


# The ways round the check, each compiled with the programs' flags into an object of the folder named
# (a source of its own there, or one of an allowed name in another folder): each must be caught.
BYPASSES = [
    ("workbench/frame/bypass.cpp", 'extern "C" int mine(const char*, int, ...) __asm__("open");\n'
                                   'int f(const char* p) { return mine(p, 0101, 0644); }'),
    ("workbench/frame/bypass.cpp", 'extern "C" int mine(int, const char*, int, const char*) __asm__("renameat");\n'
                                   'int f(const char* a) { return mine(-100, a, -100, "b"); }'),
    ("workbench/frame/bypass.cpp", '#include <cstdio>\nextern "C" std::FILE* mine(const char*, const char*) '
                                   '__asm__("fopen");\nstd::FILE* f(const char* m) { return mine("x", m); }'),
    ("core/io/bypass.cpp", '#include <fstream>\nvoid f() { std::ofstream out("x"); out << 1; }'),
    ("core/io/bypass.cpp", '#include <fstream>\nvoid f() { std::fstream out("x", std::ios::out); out << 1; }'),
    ("core/io/bypass.cpp", '#include <filesystem>\nvoid f() { std::filesystem::rename("a", "b"); }'),
    ("core/io/bypass.cpp", '#include <filesystem>\nvoid f() { std::filesystem::copy_file("a", "b"); }'),
    ("core/io/bypass.cpp", '#include <filesystem>\nvoid f() { std::filesystem::create_hard_link("a", "b"); }'),
    ("core/chart/bypass.cpp", 'extern "C" int cairo_surface_write_to_png(void*, const char*);\n'
                              'int f(void* s) { return cairo_surface_write_to_png(s, "x.png"); }'),
    ("quality/shell/bypass.cpp", 'struct sqlite3;\nextern "C" int sqlite3_open_v2(const char*, sqlite3**, int, '
                                 'const char*);\nint f(sqlite3** d) { return sqlite3_open_v2("x", d, 6, nullptr); }'),
    ("workbench/frame/bypass.cpp", 'extern "C" int pcre2_match_8(...);\nint f() { return pcre2_match_8(0); }'),
    ("basicstats/shell/bypass.cpp", 'namespace veltora::io { void writeXls(int); }\nvoid f() { veltora::io::writeXls(1); }'),
    # An allowed name in another folder is no allowed file.
    ("workbench/frame/files.cpp", 'extern "C" int mine(const char*, int, ...) __asm__("open");\n'
                                  'int f(const char* p) { return mine(p, 1); }'),
]
# The same references where they are allowed: each must pass.
ALLOWED = [
    (FILES, 'extern "C" int mine(const char*, int, ...) __asm__("open");\n'
            'extern "C" int other(const char*, const char*) noexcept __asm__("rename");\n'
            'int f(const char* p) { return mine(p, 1) + other(p, p); }'),
    (PY_RUNNER, '#include <fstream>\nvoid f() { std::ofstream out("x"); out << 1; }'),
    ("core/io/writer.cpp", 'namespace veltora::io { void writeXls(int); }\nvoid f() { veltora::io::writeXls(1); }'),
]


def product_command(build):
    """The compiler and flags of a source of the programs, without its file."""
    entries = [e for e in product_entries(build) if "forbidden_calls.h" in e["command"]]
    if not entries:
        raise SystemExit("no source of the programs compiled with the forced include in compile_commands.json")
    return flags_of(entries[0])


def self_test(build):
    command = product_command(build)
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        def built(source, text, index):
            """An archive in the scratch build holding the snippet as the object of `source`."""
            folder = os.path.join(scratch, "build", os.path.dirname(source))
            objects = os.path.join(folder, "CMakeFiles", f"t{index}.dir")
            os.makedirs(objects, exist_ok=True)
            snippet = os.path.join(scratch, f"s{index}.cpp")
            with open(snippet, "w", encoding="utf-8") as f:
                f.write(text + "\n")
            obj = os.path.join(objects, os.path.basename(source) + ".o")
            result = run(command + ["-Wno-unused", "-c", snippet, "-o", obj])
            if result.returncode != 0:
                raise SystemExit(f"self-test: the snippet for {source} does not compile:\n{result.stderr}")
            archive = os.path.join(folder, f"libt{index}.a")
            run(["ar", "qc", archive, obj], check=True)
            return os.path.relpath(archive, os.path.join(scratch, "build"))

        root = os.path.join(scratch, "build")
        for index, (source, text) in enumerate(BYPASSES):
            archive = built(source, text, index)
            if not check(references(root, {archive: "x"})):
                print(f"self-test: not caught in {source}:\n{text}\n")
                failed = 1
        for index, (source, text) in enumerate(ALLOWED, start=len(BYPASSES)):
            archive = built(source, text, index)
            problems = check(references(root, {archive: "x"}))
            if problems:
                print(f"self-test: refused in its place ({source}): {problems}")
                failed = 1
        # An allowed source compiled in a unity batch is reported.
        if not own_objects({("core/platform", "unity_0_cxx.cxx.o")}, root):
            print("self-test: an allowed source in a unity batch was not reported")
            failed = 1
    if not failed:
        print(f"self-test: all {len(BYPASSES)} ways round caught, {len(ALLOWED)} allowed references passed")
    return failed


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) == 2:
        return check_build(argv[1])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
