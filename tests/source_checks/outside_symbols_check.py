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

Which source makes a reference, and at which line, the objects' line tables say (the programs'
objects are built with -g1, cmake/Veltora.cmake): a reference is the source's of the object (one
source, or a unity batch of several) in whose code it stands, the innermost such place where code
is inlined (a call written in a header is the including source's). A reference without a line (a
table of pointers, a vtable) is every source's of its object, so all of them must be allowed, or
the file that makes it compiled apart (VELTORA_OWN_OBJECT_SOURCES). A refusal names the source and
line, the symbol and the row that would allow it.

What a symbol table cannot see, nor this check: a call through a pointer that no symbol names
(a function a library hands out in a struct or table: a Tcl command's C function from
Tcl_GetCommandInfo, the stubs table an interpreter holds, SQLite's file and VFS methods; a pointer
made from an address), a virtual call, the mode a stream is opened with, the arguments of a call.
compiler_view_check.py reads some of these in the compiler's view of the sources (calls through a
library's function pointers, stream modes, system calls by number, symbols bound by hand); the
rows of the functions that hand out such pointers name only the files that need them.

    outside_symbols_check.py BUILD_FOLDER              checks the build
    outside_symbols_check.py --self-test BUILD_FOLDER  compiles the ways round the table with the
                                                       programs' flags and makes sure each is caught
"""

import concurrent.futures
import fnmatch
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache folder beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_view  # noqa: E402  (the programs' compile commands and link lines, read once)

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "outside_symbols.txt")

# Symbols of the project itself that only one place may use: a table saved as an XLS workbook only by
# io::writeWorkbook (core/io/workbook_writer.cpp), which decides between XLS and XLSX.
PROJECT_RULES = [
    ("veltora::io::writeXls(*", ["core/io/workbook_writer.cpp", "core/io/xls_writer.cpp"],
     "a table saved as XLS without io::writeWorkbook"),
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
        return "*" in self.allowed or source in self.allowed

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
                    if place == "*":
                        continue
                    if place.endswith("/") or os.path.isdir(os.path.join(build_view.TOP, place)):
                        problems.append(f"{path}:{number}: a row names the files that use its symbols, not a folder: "
                                        f"{place}")
                    elif not os.path.isfile(os.path.join(build_view.TOP, place)):
                        problems.append(f"{path}:{number}: no such file: {place}")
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


# ---- where a reference stands ----

DISCRIMINATOR = re.compile(r" \(discriminator \d+\)$")
SKIPPED_SECTIONS = (".debug", ".eh_frame", ".gcc_except_table", ".note", ".comment")


def elf_relocations(path):
    """[(section name, offset, symbol name, in code)] of an ELF64 object's relocations outside the
    debugging and unwinding sections, against named symbols (mangled), read from the file itself:
    objdump would list the hundreds of thousands of relocations of the line tables too."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2:
        return []
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + k * shentsize) for k in range(shnum)]

    def name_at(table, at):
        start = sections[table][4] + at
        return data[start:data.index(b"\0", start)].decode("utf-8", "replace")

    names = [name_at(shstrndx, header[0]) for header in sections]
    symbols = {}  # symbol table -> [name or None (a section's own symbol)]
    found = []
    for kind, offset, size, link, info, entsize in ((h[1], h[4], h[5], h[6], h[7], h[9]) for h in sections):
        if kind != 4 or entsize != 24:  # SHT_RELA of ELF64
            continue
        target = names[info] if info < len(names) else ""
        if target.startswith(SKIPPED_SECTIONS):
            continue
        code = bool(sections[info][2] & 0x4)  # SHF_EXECINSTR: only code has lines
        if link not in symbols:
            table = sections[link]
            symbols[link] = [name_at(table[6], st_name) if st_name and (st_info & 0xF) != 3 else None
                             for st_name, st_info, _, _, _, _ in struct.iter_unpack(
                                 "<IBBHQQ", data[table[4]:table[4] + table[5]])]
        named = symbols[link]
        for r_offset, r_info, _ in struct.iter_unpack("<QQq", data[offset:offset + size]):
            name = named[r_info >> 32]
            if name is not None:
                found.append((target, r_offset, name, code))
    return found


def demangled(names):
    """{mangled: demangled} as nm -C shows them."""
    names = sorted(set(names))
    if not names:
        return {}
    listing = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True).stdout
    return dict(zip(names, listing.splitlines()))


class Lines:
    """Where the references of an object stand in the sources, by its relocations and line tables.
    `path` is the object on disk; its line tables name the sources relative to the checkout ("./")
    or by absolute paths below one of `roots`."""

    def __init__(self, path, roots):
        self.path = path
        self.roots = [os.path.realpath(r) for r in roots]
        self._sites = None
        self._chains = {}  # (section, offset) -> [(file, line)] innermost first
        self._files = None

    def first_files(self):
        """The names of the first two files of the object's line table: the unit compiled, and the
        file its code starts in. addr2line (binutils 2.40) names the first where a DWARF 5 table
        means the second (the lines before a table's first change of file, which fall to file 1):
        a unity batch, whose own file holds no code, is read so."""
        if self._files is None:
            directories, files, table = {}, {}, None
            with subprocess.Popen(["readelf", "--debug-dump=line", self.path], stdout=subprocess.PIPE,
                                  text=True, errors="replace") as reading:
                for line in reading.stdout:
                    if "The Directory Table" in line:
                        table = directories
                    elif "The File Name Table" in line:
                        table = files
                    elif "Line Number Statements" in line:
                        break
                    elif table is not None:
                        entry = re.match(r"^\s+(\d+)\s+(?:(\d+)\s+)?\(.*\):\s(.*)$", line)
                        if entry:
                            table[int(entry.group(1))] = (entry.group(2), entry.group(3))
                reading.kill()
            named = {k: os.path.join(directories.get(int(d), (None, ""))[1] if d else "", name)
                     for k, (d, name) in files.items()}
            self._files = (os.path.basename(named.get(0, "")), self.relative(named[1]) if 1 in named else None)
        return self._files

    def relative(self, file):
        if file.startswith("./"):
            return os.path.normpath(file)
        for root in self.roots:
            if file.startswith(root + "/"):
                return file[len(root) + 1:]
        return file

    def sites(self):
        """{symbol: [(section, offset)]}, by the symbol's demangled name and by its own."""
        if self._sites is None:
            self._sites = {}
            relocations = elf_relocations(self.path)
            names = demangled(name for _, _, name, _ in relocations)
            for section, offset, name, code in relocations:
                if not code:
                    self._chains[(section, offset)] = []  # data (a table of pointers, a vtable): no line
                for spelt in {name, names.get(name, name)}:
                    self._sites.setdefault(spelt, []).append((section, offset))
        return self._sites

    def read_lines(self, wanted):
        """Reads the line tables' chains of the (section, offset) pairs not read yet, one run of
        addr2line a section."""
        by_section = {}
        for section, offset in wanted:
            if (section, offset) not in self._chains:
                by_section.setdefault(section, set()).add(offset)
        for section, offsets in sorted(by_section.items()):
            ordered = sorted(offsets)
            listing = build_view.run(["addr2line", "-a", "-i", "-e", self.path, "-j", section] +
                                     [hex(o) for o in ordered]).stdout
            chains = []
            for line in listing.splitlines():
                if line.startswith("0x"):
                    chains.append([])
                    continue
                file, _, number = DISCRIMINATOR.sub("", line.strip()).rpartition(":")
                if chains and file and file != "??" and number.isdigit() and number != "0":
                    chains[-1].append((self.relative(file), int(number)))
            unit, first = self.first_files()
            for offset, chain in zip(ordered, chains):
                if chain and first and unit.endswith(".cxx") and os.path.basename(chain[0][0]) == unit:
                    chain[0] = (first, chain[0][1])
                self._chains[(section, offset)] = chain

    def places(self, symbols, depth=0):
        """{symbol: [[(file, line), …] innermost first]} for each reference to each of `symbols`; an
        empty chain for a reference without a line. A reference in a function of a library's headers
        alone (in a section of its own, named after the function) stands where that function is
        called, up to four calls out."""
        sites = self.sites()
        self.read_lines({site for symbol in symbols for site in sites.get(symbol, [])})
        found = {}
        callers = {}
        for symbol in symbols:
            for section, offset in sites.get(symbol, []):
                chain = self._chains.get((section, offset), [])
                caller = section[len(".text."):] if section.startswith(".text.") else ""
                if caller and depth < 4 and all(os.path.isabs(f) for f, _ in chain):
                    callers.setdefault(caller, []).append((symbol, chain))
                else:
                    found.setdefault(symbol, []).append(chain)
        if callers:
            outer = self.places(list(callers), depth + 1)
            for caller, inner in callers.items():
                for symbol, chain in inner:
                    calls = outer.get(caller)
                    found.setdefault(symbol, []).extend([chain + call for call in calls] if calls else [chain])
        return found


def attributed(chains, sources):
    """[(sources, place)] for each reference of `chains` (the places of a symbol's references) in
    the object of `sources`: the source in whose code it stands (innermost first) with its
    "file:line", or every source of the object when the reference has no line there (a table of
    pointers, or code of a header alone)."""
    if chains is None:
        return [(list(sources), None)]
    result = []
    for chain in chains:
        place = next(((f, n) for f, n in chain if f in sources), None)
        if place is not None:
            result.append(([place[0]], f"{place[0]}:{place[1]}"))
        else:
            result.append((list(sources), f"{chain[0][0]}:{chain[0][1]}" if chain else None))
    return result or [(list(sources), None)]


# ---- the check ----

def check(rows, objects, references, defined, owner, lines_of=lambda obj: None):
    """Problems, one for each place and reason, naming the symbols refused there. `lines_of(obj)`
    gives the Lines of an object (None: the object's sources are all that is known)."""
    cache = {}
    refused = {}  # (place, why) -> [symbols]
    for obj, sources in sorted(objects.items()):
        # (symbol, why(sources refused), allows(source)) for every symbol some source of the
        # object may not use: decided by the place of each reference.
        doubtful = []
        for symbol in sorted(references.get(obj, ())):
            if symbol in defined:
                for pattern, allowed, what in PROJECT_RULES:
                    if fnmatch.fnmatchcase(symbol, pattern) and not all(s in allowed for s in sources):
                        doubtful.append((symbol, lambda others, what=what, allowed=allowed:
                                         f"{what}: allowed in {' '.join(allowed)} only",
                                         lambda s, allowed=allowed: s in allowed))
                continue
            library = owner.get(symbol)
            if library is None:
                doubtful.append((symbol, lambda others: "defined by no library on the programs' link lines",
                                 lambda s: False))
                continue
            row = deciding_row(rows, library, symbol, cache)
            if row is None:
                doubtful.append((symbol, lambda others, library=library:
                                 f"of {library}, without a row: add one under [{library}] naming the files allowed "
                                 "and why", lambda s: False))
            elif not all(row.allows(source) for source in sources):
                doubtful.append((symbol, lambda others, library=library, row=row:
                                 f"of {library}, allowed in {row.where()} only (outside_symbols.txt:{row.line}: "
                                 f"{row.reason}), not in {' '.join(others)}", row.allows))
        if not doubtful:
            continue
        lines = lines_of(obj)
        places = lines.places([symbol for symbol, _, _ in doubtful]) if lines is not None else None
        for symbol, why, allows in doubtful:
            for makers, place in attributed(None if places is None else places.get(symbol, []), sources):
                others = [s for s in makers if not allows(s)]
                if not others:
                    continue
                if place is not None and len(makers) == 1:
                    refused.setdefault((place, why(others)), []).append(symbol)
                    continue
                where = f"{obj} ({' '.join(sources)})" if len(sources) > 1 else sources[0]
                note = ""
                if len(sources) > 1:
                    note = (f"; a reference{' at ' + place if place else ''} without a line in the code of one of "
                            "them: each of them must be allowed, or the one that makes it compiled apart "
                            "(VELTORA_OWN_OBJECT_SOURCES in cmake/Veltora.cmake)")
                refused.setdefault((where, why(others) + note), []).append(symbol)
    return [f"{place}: {', '.join(sorted(set(symbols)))}\n    {why}"
            for (place, why), symbols in sorted(refused.items())]


def table_problems(rows):
    """Rows that can never decide."""
    return sorted(f"outside_symbols.txt:{row.line}: the rows above take every symbol this row matches; "
                  "put the narrower row first" for row in rows if row.matched and not row.decided)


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
    problems = check(rows, view.objects, view.references, view.defined, view.owner,
                     lambda obj: Lines(os.path.join(build, obj), [build_view.TOP]))
    problems += table_problems(rows)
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
    ("SQLite's file layer reached outside the record reader", "workbench/database/pivot_tool.cpp",
     '#include <sqlite3.h>\nint f(sqlite3* d, void* p) { return sqlite3_file_control(d, "main", SQLITE_FCNTL_VFS_POINTER, p); }'),
    ("a folder removed whole by a launcher file", "launcher/update.cpp",
     '#include <filesystem>\nvoid f() { std::filesystem::remove_all("/home/user/veltora"); }'),
    ("a Tcl command's C function looked up outside the interpreter's list", "core/ui/widgets.cpp",
     '#include <tcl.h>\nint f(Tcl_Interp* i, Tcl_CmdInfo* c) { return Tcl_GetCommandInfo(i, "::exec", c); }'),
    ("Tcl's event loop driven outside the interpreter's wrapper", "core/ui/busy.cpp",
     '#include <tcl.h>\nint f() { return Tcl_DoOneEvent(0); }'),
    ("the objects of Tcl made outside the interpreter's wrapper", "core/ui/style.cpp",
     '#include <tcl.h>\nvoid* f() { return Tcl_NewStringObj("exec", -1); }'),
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
    ("a table saved as XLS by io::writeWorkbook", "core/io/workbook_writer.cpp",
     '#include "core/io/write.h"\nvoid f() { veltora::io::writeXls("x.xls", {}, {}); }'),
    ("SQLite's file read by the record reader", "workbench/database/record_scan.cpp",
     '#include <sqlite3.h>\nint f(sqlite3* d, void* p) { return sqlite3_file_control(d, "main", SQLITE_FCNTL_FILE_POINTER, p); }'),
    ("a run's folder removed whole by the Python runner", "workbench/assist/code/py_runner.cpp",
     '#include <filesystem>\nvoid f() { std::filesystem::remove_all("/tmp/veltora-run"); }'),
]
# Unity batches of several sources, told apart by the lines: (what, [(source, code)], the place a
# refusal names, or None where nothing is refused).
RUN = '#include <unistd.h>\nint f(char** a) {\n  return execv("/bin/ls", a);\n}'
BATCHES = [
    ("a batch whose allowed file makes the call", [("core/platform/process.cpp", RUN),
                                                     ("core/platform/paths.cpp", "int g() { return 1; }")], None),
    ("a batch whose other file makes the call", [("core/platform/process.cpp", "int g() { return 1; }"),
                                                   ("core/platform/paths.cpp", RUN)], "core/platform/paths.cpp:3"),
    ("a call of the allowed file inlined into the other", [
        ("core/platform/process.cpp", '#include <unistd.h>\nint run(char** a) { return execv("/bin/ls", a); }'),
        ("core/platform/paths.cpp", "int run(char**);\nint g(char** a) { return run(a) + run(a + 1); }")], None),
    ("a call of the other file through a header's inline function", [
        ("core/platform/process.cpp", "int g() { return 1; }"),
        ("core/platform/paths.cpp", '#include "start.h"\nint h(char** a) {\n  return start(a);\n}')],
     "core/platform/paths.cpp:3"),
    ("a table of pointers in the other file, without a line", [
        ("core/platform/process.cpp", "int g() { return 1; }"),
        ("core/platform/paths.cpp", '#include <unistd.h>\nint (*kRun)(const char*, char* const*) = &execv;')],
     "without a line"),
]
HEADERS = {"start.h": '#include <unistd.h>\ninline int start(char** a) { return execv("/bin/ls", a); }'}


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
    if "-g1" not in command:
        raise SystemExit("self-test: the programs' objects are built without line tables (-g1)")
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        def problems_of(index, files):
            """Compiles `files` [(source, code)] as one unity batch, the sources standing in a tree of
            their own, and checks the object."""
            tree = os.path.join(scratch, f"t{index}")
            for name, code in list(files) + list(HEADERS.items()):
                path = os.path.join(tree, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(code + "\n")
            unit = os.path.join(scratch, f"u{index}.cxx")
            with open(unit, "w", encoding="utf-8") as f:
                f.write("".join(f'#include "{os.path.join(tree, name)}"\n' for name, _ in files))
            obj = os.path.join(scratch, f"u{index}.o")
            result = build_view.run(command + ["-I" + tree, "-Wno-unused", "-c", unit, "-o", obj], cwd=build)
            if result.returncode != 0:
                raise SystemExit(f"self-test: the snippets do not compile:\n{files}\n{result.stderr}")
            # The symbols the snippet defines itself (a pointer of its own) are the project's.
            defined, undefined = nm_symbols([obj])[obj]
            return check(rows, {obj: [name for name, _ in files]}, {obj: undefined}, view.defined | defined,
                         view.owner, lambda _: Lines(obj, [tree]))

        cases = [[(source, code)] for _, source, code in BYPASSES + ALLOWED] + [files for _, files, _ in BATCHES]
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, len(os.sched_getaffinity(0)))) as pool:
            results = list(pool.map(lambda case: problems_of(*case), enumerate(cases)))
        bypasses = results[:len(BYPASSES)]
        allowed = results[len(BYPASSES):len(BYPASSES) + len(ALLOWED)]
        batches = results[len(BYPASSES) + len(ALLOWED):]
        for (what, source, code), problems in zip(BYPASSES, bypasses):
            if not problems:
                print(f"self-test: not caught: {what} ({source}):\n{code}\n")
                failed = 1
            elif not any(p.startswith(source + ":") for p in problems):
                print(f"self-test: the refusal does not name {source}: {what}:\n" + "\n".join(problems))
                failed = 1
        for (what, source, code), problems in zip(ALLOWED, allowed):
            if problems:
                print(f"self-test: refused in its place: {what} ({source}):\n" + "\n".join(problems))
                failed = 1
        for (what, files, named), problems in zip(BATCHES, batches):
            if named is None and problems:
                print(f"self-test: refused in a batch: {what}:\n" + "\n".join(problems))
                failed = 1
            elif named is not None and not any(p.startswith(named + ":") or named in p for p in problems):
                print(f"self-test: not refused at {named}: {what}:\n" + ("\n".join(problems) or "(nothing refused)"))
                failed = 1
    # A library linked anew (a symbol no library of the table's sections defines) is refused.
    if not check(rows, {"x.o": ["core/io/x.cpp"]}, {"x.o": {"unheard_of"}}, view.defined,
                 {**view.owner, "unheard_of": "libunheard"}):
        print("self-test: a symbol of a library without a section was not refused")
        failed = 1
    if not failed:
        print(f"self-test: all {len(BYPASSES)} ways round caught and named by their source, {len(ALLOWED)} "
              f"allowed references passed, {len(BATCHES)} unity batches told apart by their lines")
    return failed


if __name__ == "__main__":
    sys.exit(build_view.main(sys.argv, __doc__, check_build, self_test))
