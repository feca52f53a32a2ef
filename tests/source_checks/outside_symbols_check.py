#!/usr/bin/env python3
"""What the programs take from outside the project, checked in what the build made of them: every
symbol that an object on a program's link line refers to and that no object of the programs
defines (what `nm -u` lists: the C library, the C++ library and every library linked) must stand
in the reviewed table beside this script (outside_symbols.txt), in the section of the library that
defines it, on a row that names the files allowed to use it. Anything else fails: a call new to a
file, a library linked anew, a symbol of a known library not used before, each until its row is
added with its reason. The table lists what is allowed, not what is forbidden.

The symbol is what counts, not its spelling in the source: a declaration of one's own bound to the
symbol (`__asm__("popen")`), a call through a pointer (`auto p = &syscall`), a C++ library class
used under another name or with traits of one's own (which leaves the library's inner calls), or
a call inlined from a header all leave a reference to the same symbol.

Which object refers to a symbol shows which sources may have made the call: an object of one
source, or a unity batch of several, all of which must be allowed on the row. A source that a row
allows and others do not is therefore compiled as an object of its own (VELTORA_OWN_OBJECT_SOURCES
in cmake/Veltora.cmake), which the check makes sure of.

What a symbol table cannot see (a virtual call, the mode a stream is opened with, the arguments of
a call) is read by compiler_view_check.py in the compiler's view of the sources.

    outside_symbols_check.py BUILD_FOLDER              checks the build
    outside_symbols_check.py --self-test BUILD_FOLDER  compiles the ways round the table with the
                                                       programs' flags and makes sure each is caught
"""

import concurrent.futures
import fnmatch
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache folder beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_view  # noqa: E402  (the programs' compile commands and link lines, read once)

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "outside_symbols.txt")

# Symbols of the project itself that only one place may use: a table saved as an XLS workbook only by
# io::writeWorkbook (core/io), which decides between XLS and XLSX.
PROJECT_RULES = [
    ("veltora::io::writeXls(*", ["core/io/"], "a table saved as XLS without io::writeWorkbook"),
]

# Made by the linker or the compiler's start files, on no library.
LINKER_SYMBOLS = {"_GLOBAL_OFFSET_TABLE_", "__dso_handle", "_DYNAMIC", "__ehdr_start", "__executable_start"}


# ---- the table ----

class Row:
    def __init__(self, section, allowed, reason, line):
        self.section = section  # the library name patterns of its section
        self.allowed = allowed  # files and folders ("dir/"), "*" for every file, empty for none
        self.reason = reason
        self.line = line
        self.patterns = []      # (text, compiled)
        self.matched = 0        # symbols of the build it matched
        self.decided = 0        # of those, the ones it decided (no row above took them)

    def add(self, pattern):
        self.patterns.append((pattern, re.compile("".join(".*" if c == "*" else re.escape(c) for c in pattern))))

    def matches(self, symbol):
        return any(compiled.fullmatch(symbol) for _, compiled in self.patterns)

    def allows(self, source):
        for place in self.allowed:
            if place == "*" or place == source or (place.endswith("/") and source.startswith(place)):
                return True
        return False

    def where(self):
        return " ".join(self.allowed) if self.allowed else "no file"


def single_pattern(text):
    """A member line is one demangled C++ name, or several C names separated by blanks."""
    return any(mark in text for mark in ("::", "(", "<", " for "))


def read_table(path):
    """(rows, problems). See the table's header for its form."""
    rows, problems = [], []
    section = None
    row = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, start=1):
            line = raw.rstrip("\n")
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            if text.startswith("[") and text.endswith("]"):
                section = text[1:-1].split()
                row = None
                if not section:
                    problems.append(f"{path}:{number}: a section without a library")
                continue
            if not line[0].isspace():
                allowed, colon, reason = text.partition(" : ")
                if not colon or not reason.strip():
                    problems.append(f"{path}:{number}: a row is 'FILES : REASON' (the reason is not optional): {text}")
                    row = None
                    continue
                if section is None:
                    problems.append(f"{path}:{number}: a row before the first [library] section")
                    continue
                places = [] if allowed.strip() == "-" else allowed.split()
                for place in places:
                    if place != "*" and not os.path.exists(os.path.join(build_view.TOP, place)):
                        problems.append(f"{path}:{number}: no such file or folder: {place}")
                row = Row(section, places, reason.strip(), number)
                rows.append(row)
                continue
            if row is None:
                problems.append(f"{path}:{number}: symbols without a row above them: {text}")
                continue
            if line.startswith(" " * 5):  # the reason goes on
                if row.patterns:
                    problems.append(f"{path}:{number}: a reason's line after the row's symbols: {text}")
                row.reason += " " + text
                continue
            for pattern in ([text] if single_pattern(text) else text.split()):
                row.add(pattern)
    return rows, problems


def section_of(rows, library):
    return [row for row in rows if any(fnmatch.fnmatchcase(library, name) for name in row.section)]


def deciding_row(rows, library, symbol, cache):
    key = (library, symbol)
    if key not in cache:
        decided = None
        for row in section_of(rows, library):
            if row.matches(symbol):
                row.matched += 1
                if decided is None:
                    decided = row
                    row.decided += 1
        cache[key] = decided
    return cache[key]


# ---- the build ----

def nm_symbols(paths, dynamic=False):
    """{path: (defined, undefined)} with demangled names, from one run of nm."""
    result = {path: (set(), set()) for path in paths}
    if not paths:
        return result
    command = ["nm", "-A", "-C", "--without-symbol-versions"] + (["-D"] if dynamic else []) + list(paths)
    listing = build_view.run(command)
    for line in listing.stdout.splitlines():
        # "path:0000000000000000 T name", "path:                 U name", "lib.a:member.o:0000 T name"
        for path in paths:
            if line.startswith(path + ":"):
                break
        else:
            continue
        rest = line[len(path) + 1:]
        match = re.match(r"^(?:[^:\s]+:)?([0-9a-f]*)\s+(\S)\s+(.*)$", rest)
        if not match:
            continue
        address, kind, name = match.groups()
        if not address and kind in "Uwv":
            result[path][1].add(name)
        elif address and kind not in "aAN":
            result[path][0].add(name)
    return result


def library_name(path):
    """"libc" for /lib/x86_64-linux-gnu/libc.so.6, "libgcc" for libgcc.a, "ld-linux-x86-64" …"""
    name = os.path.basename(path)
    return re.sub(r"\.(so(\.[0-9.]+)?|a)$", "", name)


def compiler_file(name):
    found = build_view.run(["c++", "-print-file-name=" + name]).stdout.strip()
    return found if os.path.isabs(found) and os.path.exists(found) else None


def expand_library(path, seen):
    """The files a library on the link line stands for: itself, or what a linker script names."""
    if path in seen or not os.path.exists(path):
        return []
    seen.add(path)
    with open(path, "rb") as f:
        head = f.read(4096)
    if head.startswith(b"\x7fELF") or head.startswith(b"!<arch>"):
        return [path]
    files = []
    for word in re.findall(r"[^\s()]+", head.decode("utf-8", "replace")):
        if word.startswith("-l"):
            found = build_view.run(["c++", "-print-libgcc-file-name"]).stdout.strip() if word == "-lgcc" \
                else compiler_file(f"lib{word[2:]}.so") or compiler_file(f"lib{word[2:]}.a")
            if found:
                files += expand_library(found, seen)
        elif "/" in word or word.startswith("lib"):
            candidate = word if os.path.isabs(word) else os.path.join(os.path.dirname(path), word)
            if not os.path.exists(candidate) and not os.path.isabs(word):
                candidate = compiler_file(word) or candidate
            files += expand_library(candidate, seen)
    return files


def link_libraries(lines):
    """The library files of the link lines in the order the linker searches them: the libraries
    named, then the C++ driver's own (libstdc++, libm, libgcc, libc …), the sanitizers' runtimes
    last (they stand in for many of the C library's functions)."""
    named, sanitized = [], False
    for words in lines.values():
        for word in words:
            if word.startswith("-fsanitize="):
                sanitized = True
            if word.startswith("-l"):
                found = compiler_file(f"lib{word[2:]}.so") or compiler_file(f"lib{word[2:]}.a")
                if found and found not in named:
                    named.append(found)
            elif os.path.isabs(word) and re.search(r"\.(so(\.[0-9.]+)?|a)$", word) and word not in named:
                named.append(word)
    driver = [compiler_file(n) for n in ("libstdc++.so", "libm.so", "libgcc_s.so", "libc.so")]
    driver.append(build_view.run(["c++", "-print-libgcc-file-name"]).stdout.strip())
    runtimes = [compiler_file(n) for n in ("libasan.so", "libubsan.so")] if sanitized else []
    files, seen = [], set()
    for path in named + driver + runtimes:
        if path:
            files += expand_library(path, seen)
    return files


def libraries_by_symbol(files):
    """{symbol: library name} for the symbols the library files define; the first file that defines a
    symbol gives it, as the linker takes it."""
    shared = [f for f in files if not f.endswith(".a")]
    static = [f for f in files if f.endswith(".a")]
    found = {**nm_symbols(shared, dynamic=True), **nm_symbols(static)}
    owner = {}
    for path in files:
        for symbol in found[path][0]:
            owner.setdefault(symbol, library_name(path))
    for symbol in LINKER_SYMBOLS:
        owner.setdefault(symbol, "linker")
    return owner


class Build:
    """The objects on the programs' link lines, their sources, and what they define and refer to."""

    def __init__(self, build):
        self.entries = build_view.product_entries(build)
        self.lines = build_view.link_lines(build)
        self.objects = build_view.program_objects(build, self.entries, self.lines)
        symbols = nm_symbols([os.path.join(build, o) for o in sorted(self.objects)])
        self.defined = set()
        self.references = {}
        for obj in self.objects:
            defined, undefined = symbols[os.path.join(build, obj)]
            self.defined |= defined
            self.references[obj] = undefined
        self.owner = libraries_by_symbol(link_libraries(self.lines))


# ---- the check ----

def check(rows, objects, references, defined, owner):
    """Problems, one for each object and reason, naming the symbols refused for it."""
    cache = {}
    refused = {}  # (object, why) -> [symbols]
    for obj, sources in sorted(objects.items()):
        for symbol in sorted(references.get(obj, ())):
            if symbol in defined:
                for pattern, allowed, what in PROJECT_RULES:
                    if fnmatch.fnmatchcase(symbol, pattern) and not all(
                            any(s.startswith(a) if a.endswith("/") else s == a for a in allowed) for s in sources):
                        refused.setdefault((obj, f"{what}: allowed in {' '.join(allowed)}"), []).append(symbol)
                continue
            library = owner.get(symbol)
            if library is None:
                refused.setdefault((obj, "defined by no library on the programs' link lines"), []).append(symbol)
                continue
            row = deciding_row(rows, library, symbol, cache)
            if row is None:
                refused.setdefault((obj, f"of {library}, without a row: add one under [{library}] naming the files "
                                         "allowed and why"), []).append(symbol)
            elif not all(row.allows(source) for source in sources):
                others = [s for s in sources if not row.allows(s)]
                note = ""
                if len(others) < len(sources):
                    note = (f"; {' '.join(s for s in sources if row.allows(s))} is compiled in a unity batch with "
                            "files that may not (add it to VELTORA_OWN_OBJECT_SOURCES in cmake/Veltora.cmake)")
                refused.setdefault((obj, f"of {library}, allowed in {row.where()} only (outside_symbols.txt:"
                                         f"{row.line}: {row.reason}), not in {' '.join(others)}{note}"),
                                   []).append(symbol)
    return [f"{obj}: {', '.join(symbols)}\n    {why}" for (obj, why), symbols in sorted(refused.items())]


def table_problems(rows, objects):
    """Rows that can never decide, and files a row names that are compiled in a unity batch."""
    problems = []
    for row in rows:
        if row.matched and not row.decided:
            problems.append(f"outside_symbols.txt:{row.line}: the rows above take every symbol this row matches; "
                            "put the narrower row first")
    batched = {s for sources in objects.values() if len(sources) > 1 for s in sources}
    for row in rows:
        if "*" in row.allowed or not row.allowed:
            continue
        for place in row.allowed:
            if not place.endswith("/") and place in batched:
                problems.append(f"outside_symbols.txt:{row.line}: {place} is compiled in a unity batch, so its "
                                "references cannot be told from its neighbours' (add it to VELTORA_OWN_OBJECT_SOURCES "
                                "in cmake/Veltora.cmake)")
    return sorted(set(problems))


def load(build):
    """The table and the build, or None (the table's faults printed)."""
    rows, problems = read_table(TABLE)
    if problems:
        print("\n".join(problems))
        return None
    return rows, Build(build)


def check_build(build):
    loaded = load(build)
    if loaded is None:
        return 1
    rows, view = loaded
    if not view.objects:
        print(f"no program built in {build}")
        return 1
    problems = check(rows, view.objects, view.references, view.defined, view.owner)
    problems += table_problems(rows, view.objects)
    for problem in problems:
        print(problem)
    if not problems:
        taken = {s for refs in view.references.values() for s in refs if s not in view.defined}
        libraries = {view.owner[s] for s in taken}
        patterns = sum(len(row.patterns) for row in rows)
        print(f"{len(view.lines)} programs ({len(view.objects)} objects) take {len(taken)} symbols from "
              f"{len(libraries)} libraries, each on its row of outside_symbols.txt ({len(rows)} rows, "
              f"{patterns} names and patterns)")
    return 1 if problems else 0


# ---- the self-test ----

# The ways round the table, each compiled with the programs' flags as the object of the source named:
# each must be caught. (what, source, code)
BYPASSES = [
    ("a program run by popen", "workbench/frame/bypass.cpp",
     '#include <cstdio>\nvoid f() { pclose(popen("ls", "r")); }'),
    ("a program run by std::system", "core/io/bypass.cpp",
     '#include <cstdlib>\nint f() { return std::system("ls"); }'),
    ("a program run by posix_spawnp", "core/platform/bypass.cpp",
     '#include <spawn.h>\nint f(pid_t* p, char** a) { return posix_spawnp(p, "ls", nullptr, nullptr, a, nullptr); }'),
    ("a program run by execv", "quality/shell/bypass.cpp",
     '#include <unistd.h>\nint f(char** a) { return execv("/bin/ls", a); }'),
    ("a program run by a declaration of one's own", "workbench/frame/bypass.cpp",
     'extern "C" void* mine(const char*, const char*) __asm__("popen");\nvoid* f() { return mine("ls", "r"); }'),
    ("a file written by zlib", "core/io/bypass.cpp",
     '#include <zlib.h>\nvoid f() { gzFile g = gzopen("x.gz", "wb"); gzclose(g); }'),
    ("a file written by OpenSSL", "core/platform/bypass.cpp",
     '#include <openssl/bio.h>\nvoid f() { BIO_free(BIO_new_file("x", "w")); }'),
    ("a file opened by Tcl", "core/ui/bypass.cpp",
     '#include <tcl.h>\nvoid* f(Tcl_Interp* i) { return Tcl_OpenFileChannel(i, "x", "w", 0644); }'),
    ("a file renamed by Tcl", "core/ui/bypass.cpp",
     '#include <tcl.h>\nint f(Tcl_Obj* a, Tcl_Obj* b) { return Tcl_FSRenameFile(a, b); }'),
    ("a file written by Cairo's script surface", "core/chart/bypass.cpp",
     '#include <cairo-script.h>\nvoid f() { cairo_device_destroy(cairo_script_create("x")); }'),
    ("a file written by Cairo's PNG output", "core/chart/bypass.cpp",
     'extern "C" int cairo_surface_write_to_png(void*, const char*);\n'
     'int f(void* s) { return cairo_surface_write_to_png(s, "x.png"); }'),
    ("a file written by a stream with traits of its own", "core/io/bypass.cpp",
     '#include <fstream>\nstruct Mine : std::char_traits<char> {};\n'
     'void f() { std::basic_ofstream<char, Mine> out("x"); out << "a"; }'),
    ("a file written by std::ofstream", "core/io/bypass.cpp",
     '#include <fstream>\nvoid f() { std::ofstream out("x"); out << 1; }'),
    ("a file written by std::fstream", "core/io/bypass.cpp",
     '#include <fstream>\nvoid f() { std::fstream out("x", std::ios::out); out << 1; }'),
    ("a file renamed by std::filesystem", "core/io/bypass.cpp",
     '#include <filesystem>\nvoid f() { std::filesystem::rename("a", "b"); }'),
    ("a file copied by std::filesystem", "core/io/bypass.cpp",
     '#include <filesystem>\nvoid f() { std::filesystem::copy_file("a", "b"); }'),
    ("a file opened by a declaration of one's own", "workbench/frame/bypass.cpp",
     'extern "C" int mine(const char*, int, ...) __asm__("open");\nint f(const char* p) { return mine(p, 0101, 0644); }'),
    ("a file renamed by a declaration of one's own", "workbench/frame/bypass.cpp",
     'extern "C" int mine(int, const char*, int, const char*) __asm__("renameat");\n'
     'int f(const char* a) { return mine(-100, a, -100, "b"); }'),
    ("a request through libcurl outside the doors", "workbench/assist/models/bypass.cpp",
     '#include <curl/curl.h>\nint f() { CURL* c = curl_easy_init(); int r = curl_easy_perform(c); '
     'curl_easy_cleanup(c); return r; }'),
    ("a library loaded by dlopen", "workbench/frame/bypass.cpp",
     'extern "C" void* mine(const char*, int) __asm__("dlopen");\nvoid* f() { return mine("x.so", 2); }'),
    ("a system call taken through a pointer", "core/platform/bypass.cpp",
     '#include <unistd.h>\nlong (*volatile p)(long, ...) = &syscall;\nlong f() { return p(257, -100, "x", 0101); }'),
    ("SQLite opened outside its opener", "quality/shell/bypass.cpp",
     'struct sqlite3;\nextern "C" int sqlite3_open_v2(const char*, sqlite3**, int, const char*);\n'
     'int f(sqlite3** d) { return sqlite3_open_v2("x", d, 6, nullptr); }'),
    ("SQLite's attach limit raised outside its opener", "workbench/database/bypass.cpp",
     '#include <sqlite3.h>\nint f(sqlite3* d) { return sqlite3_limit(d, SQLITE_LIMIT_ATTACHED, 10); }'),
    ("SQLite's guard replaced outside its opener", "workbench/signals/bypass.cpp",
     '#include <sqlite3.h>\nint f(sqlite3* d) { return sqlite3_set_authorizer(d, nullptr, nullptr); }'),
    ("PCRE2 outside its wrapper", "workbench/frame/bypass.cpp",
     'extern "C" int pcre2_match_8(...);\nint f() { return pcre2_match_8(0); }'),
    ("a system error's words by strerror", "workbench/frame/bypass.cpp",
     '#include <cstring>\nconst char* f(int e) { return std::strerror(e); }'),
    ("a system error's words by strerrordesc_np", "core/io/bypass.cpp",
     '#include <cstring>\nconst char* f(int e) { return strerrordesc_np(e); }'),
    ("a system error's words by strerror_l", "core/io/bypass.cpp",
     '#include <cstring>\n#include <locale.h>\nconst char* f(int e, locale_t l) { return strerror_l(e, l); }'),
    ("zlib's words by zError", "core/io/bypass.cpp",
     '#include <zlib.h>\nconst char* f(int e) { return zError(e); }'),
    ("SQLite's words outside its opener", "workbench/database/bypass.cpp",
     'struct sqlite3;\nextern "C" const char* sqlite3_errmsg(sqlite3*);\nconst char* f(sqlite3* d) { return sqlite3_errmsg(d); }'),
    ("libcurl's words outside its door", "launcher/bypass.cpp",
     '#include <curl/curl.h>\nconst char* f(CURLcode c) { return curl_easy_strerror(c); }'),
    ("OpenSSL's words outside its wrapper", "core/platform/bypass.cpp",
     '#include <openssl/err.h>\nvoid f(char* b) { ERR_error_string_n(ERR_get_error(), b, 256); }'),
    ("expat's words outside its reader", "core/io/bypass.cpp",
     '#include <expat.h>\nconst char* f(XML_Parser p) { return XML_ErrorString(XML_GetErrorCode(p)); }'),
    ("Cairo's words outside the renderer", "core/chart/bypass.cpp",
     '#include <cairo.h>\nconst char* f(cairo_status_t s) { return cairo_status_to_string(s); }'),
    ("Tcl's result outside the interpreter's wrapper", "core/ui/bypass.cpp",
     '#include <tcl.h>\nconst char* f(Tcl_Interp* i) { return Tcl_GetStringResult(i); }'),
    ("pugixml's words outside its wrapper", "core/io/bypass.cpp",
     '#include <pugixml.hpp>\nconst char* f(const pugi::xml_parse_result& r) { return r.description(); }'),
    ("a table saved as XLS without io::writeWorkbook", "basicstats/shell/bypass.cpp",
     '#include "core/io/write.h"\nvoid f() { veltora::io::writeXls("x.xls", {}, {}); }'),
    # An allowed name in another folder is no allowed file.
    ("an allowed file's name in another folder", "workbench/frame/process.cpp",
     '#include <unistd.h>\nint f(char** a) { return execv("/bin/ls", a); }'),
]
# The same kinds of reference where they are allowed: each must pass.
ALLOWED = [
    ("a program run by its one place", "core/platform/process.cpp",
     '#include <spawn.h>\nint f(pid_t* p, char** a) { return posix_spawnp(p, "ls", nullptr, nullptr, a, nullptr); }'),
    ("a file opened by the file replacement", "core/platform/files.cpp",
     'extern "C" int mine(const char*, int, ...) __asm__("open");\n'
     'extern "C" int other(const char*, const char*) noexcept __asm__("rename");\n'
     'int f(const char* p) { return mine(p, 1) + other(p, p); }'),
    ("the Python runner's tables", "workbench/assist/code/py_runner.cpp",
     '#include <fstream>\nvoid f() { std::ofstream out("x"); out << 1; }'),
    ("a request through the HTTP door", "core/platform/http.cpp",
     '#include <curl/curl.h>\nvoid f() { CURL* c = curl_easy_init(); curl_easy_setopt(c, CURLOPT_URL, "x"); '
     'curl_easy_cleanup(c); }'),
    ("a system error's words in the failure-text layer", "core/platform/failure_text.cpp",
     '#include <cstring>\nconst char* f(int e) { return std::strerror(e); }'),
    ("reading a file, strings and containers anywhere", "quality/shell/reading.cpp",
     '#include <fstream>\n#include <map>\n#include <string>\n#include <vector>\n'
     'int f(const std::string& p) { std::ifstream in(p); std::map<std::string, int> m; std::vector<char> v(8);\n'
     '  m[p] = 1; in.read(v.data(), 8); return static_cast<int>(m.size() + v.size()); }'),
    ("a table saved as XLS by io::writeWorkbook", "core/io/writer.cpp",
     '#include "core/io/write.h"\nvoid f() { veltora::io::writeXls("x.xls", {}, {}); }'),
]


def self_test(build):
    loaded = load(build)
    if loaded is None:
        return 1
    rows, view = loaded
    entries = [e for e in view.entries if "forbidden_calls.h" in e["command"]]
    if not entries:
        raise SystemExit("no source of the programs compiled with the forced include in compile_commands.json")
    # With the include folders of every product target: the bypasses use several libraries' headers.
    compiler = build_view.flags_of(entries[0])
    forced = [w for w in compiler if w.startswith("-include")]
    command = compiler[:1] + forced + build_view.union_flags(view.entries)
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        def refused(index, source, code):
            snippet = os.path.join(scratch, f"s{index}.cpp")
            with open(snippet, "w", encoding="utf-8") as f:
                f.write(code + "\n")
            obj = os.path.join(scratch, f"s{index}.o")
            result = build_view.run(command + ["-Wno-unused", "-c", snippet, "-o", obj], cwd=build)
            if result.returncode != 0:
                raise SystemExit(f"self-test: the snippet for {source} does not compile:\n{code}\n{result.stderr}")
            # The symbols the snippet defines itself (a pointer of its own) are the project's.
            defined, undefined = nm_symbols([obj])[obj]
            return check(rows, {obj: [source]}, {obj: undefined}, view.defined | defined, view.owner)

        cases = BYPASSES + ALLOWED
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, len(os.sched_getaffinity(0)))) as pool:
            results = list(pool.map(lambda case: refused(case[0], case[1][1], case[1][2]), enumerate(cases)))
        for index, ((what, source, code), problems) in enumerate(zip(cases, results)):
            if index < len(BYPASSES) and not problems:
                print(f"self-test: not caught: {what} ({source}):\n{code}\n")
                failed = 1
            elif index >= len(BYPASSES) and problems:
                print(f"self-test: refused in its place: {what} ({source}):\n" + "\n".join(problems))
                failed = 1
    # A unity batch that holds a file a row allows and one it does not is refused, naming the batch.
    batch = {"core/platform/unity_0_cxx.cxx.o": ["core/platform/process.cpp", "core/platform/paths.cpp"]}
    if not any("unity batch" in p for p in check(rows, batch, {o: {"execv"} for o in batch}, view.defined,
                                                      view.owner)):
        print("self-test: a batch of an allowed file and another was not refused as a batch")
        failed = 1
    # A library linked anew (a symbol no library of the table's sections defines) is refused.
    if not check(rows, {"x.o": ["core/io/x.cpp"]}, {"x.o": {"unheard_of"}}, view.defined,
                 {**view.owner, "unheard_of": "libunheard"}):
        print("self-test: a symbol of a library without a section was not refused")
        failed = 1
    if not failed:
        print(f"self-test: all {len(BYPASSES)} ways round caught, {len(ALLOWED)} allowed references passed")
    return failed


if __name__ == "__main__":
    sys.exit(build_view.main(sys.argv, __doc__, check_build, self_test))
