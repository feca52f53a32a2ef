#!/usr/bin/env python3
"""What only the compiler's view of the sources shows, read in that view: every translation unit of
the programs (compile_commands.json, unity batches as they are built) parsed by clang through
libclang, and its syntax tree walked where it stands in the programs' own files. A pattern over the
text is fooled by a name spelt another way, a call through a qualified name, a constant declared
elsewhere; the tree names what each call calls, of which class, with which arguments.

What is checked, each kind with the files allowed (KINDS below):
  - a library's words for a failure, by the routes a symbol table cannot see: what() of any
    exception (virtual or qualified, called or its address taken), the message of an error code,
    condition or category, a library struct's own text member (a z_stream's msg, libzip's error
    text …), the text sqlite3_exec hands back, libcurl's error buffer, Tcl's error variables, and
    printf's "%m";
  - a stream of the C++ library opened with a mode other than reading (an std::ifstream with
    ios::out creates and empties a file), or with a mode held in a name;
  - a system call made by its number, a declaration bound to another symbol by __asm__, and inline
    assembly;
  - a library's function called or copied through a pointer that the library's struct holds (a Tcl
    command's objProc, a member of Tcl's stubs table, SQLite's file and VFS methods), which no
    symbol shows; setting such a member to a function of one's own is no such call;
  - the programs' own words: the text of every box (the dialogs service's error, warning,
    information, question and prompts, the progress box, Tk's tk_messageBox and tk_dialog asked
    through Interp::call), of every failure (a throw, an exception's construction, the tools'
    refusal and failure calls, Interp::reportError) and of every console line (`<<` to std::cout or
    a stream named console, printf, puts and fprintf or fputs to stdout) holds no run of more than
    three English words (english_errors_check.long_latin_run, the rule the screen sweep applies).

What the English rule reads of a text: its literals joined as the text reads, the literals of
named constants, what a variable is given after its declaration (= and +=), the `<<` lines into a
string stream whose str() is the text, and, for a box or a failure, what a function defined in the
same unit returns (a console line names what a function found: a font's family, a file). What it
leaves: a text built at run time (formatted, read from a file, a table or the settings), handed in
through a parameter of a function that is no box or failure call, returned by a function of
another unit or a virtual one, or given to a C pointer after its declaration. The
screen sweep reads every box it opens, whatever made its text (tests/support/failure_texts.cpp):
such texts are seen there when the sweep opens their box; a console line built so, or a box that
no sweep opens (a disk that is full, a library that fails), neither check reads.

What a symbol table shows (every symbol the objects take from outside the project) is checked by
outside_symbols_check.py; a call through a pointer made from an address, or cast to a struct of
one's own, neither check sees.

Time: the system's headers are read once into a precompiled header whose function bodies are left
out (the checks look at the programs' code, not at the library's), which every unit then loads; a
unit that cannot be read that way is read again whole. The units are read in parallel.

    compiler_view_check.py BUILD_FOLDER              checks the programs' sources
    compiler_view_check.py --self-test BUILD_FOLDER  feeds the check the ways round it

With VELTORA_VIEW_TIMES=1 in the environment, each unit's time goes to standard error.
"""

import concurrent.futures
import os
import re
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache folder beside the sources
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import build_view  # noqa: E402  (the programs' compile commands, read once)
from english_errors_check import long_latin_run  # noqa: E402  (the sweep's rule for English)

try:
    import clang.cindex as cindex
except ImportError:  # Debian's python3-clang-14 under another Python
    sys.path.append("/usr/lib/python3/dist-packages")
    import clang.cindex as cindex

K = cindex.CursorKind
TOP = build_view.TOP

# ---- what is allowed where ----

FAILURE_TEXT = "core/platform/failure_text.cpp"
KINDS = {
    "what": ("a library's words: what() of an exception", [FAILURE_TEXT, "core/io/json_parse.h"]),
    "message": ("a library's words: the message of an error code or category", [FAILURE_TEXT]),
    "member": ("a library's words: a text member of the library's own", []),
    "sqlite": ("a library's words: the error text sqlite3_exec hands back",
               ["workbench/sqlite/connection.cpp", "workbench/database/connection.cpp",
                "workbench/library/resource_db.cpp"]),
    "curl": ("a library's words: libcurl's error buffer", ["core/platform/http.cpp"]),
    "tcl": ("a library's words: Tcl's error variables", ["core/ui/interp.cpp"]),
    "percent-m": ("a library's words: printf's %m (the system's words for errno)", []),
    "stream": ("a file written by a C++ stream (opened with a mode other than in, binary and ate)",
               ["workbench/assist/code/py_runner.cpp"]),
    "syscall": ("a system call made by its number", []),
    "asm-label": ("a declaration bound to another symbol by __asm__",
                  ["core/platform/files.cpp", "core/platform/http.cpp", "workbench/database/writeback_vfs.cpp"]),
    "asm": ("inline assembly", []),
    "pointer": ("a library's function called or taken through a pointer that the library's struct holds",
                ["core/ui/allowed_commands.cpp", "workbench/sqlite/connection.cpp",
                 "workbench/database/record_scan.cpp", "workbench/database/writeback_vfs.cpp"]),
    "english": ("English in a box's or a failure's text", []),
}

# Text members of the libraries' own structs that hold their words (record, member) beyond the
# generic ones (a char text member whose name says message or error), with the files allowed.
LIBRARY_TEXT_MEMBERS = {
    ("zip_error", "str"): ["core/platform/zip.cpp"],
    ("jpeg_error_mgr", "format_message"): ["core/chart/render.cpp"],
    ("jpeg_error_mgr", "output_message"): ["core/chart/render.cpp"],
    ("jpeg_error_mgr", "jpeg_message_table"): ["core/chart/render.cpp"],
    ("jpeg_error_mgr", "addon_message_table"): ["core/chart/render.cpp"],
    ("PyStatus", "err_msg"): ["workbench/assist/pyrun/main.cpp"],
}
WORDS_MEMBER = re.compile(r"(?i)msg|message|err|str$")

PRINTF_FAMILY = {"printf", "fprintf", "sprintf", "snprintf", "dprintf", "asprintf", "vprintf", "vfprintf",
                 "vsprintf", "vsnprintf", "vdprintf", "vasprintf", "syslog", "vsyslog", "__printf_chk",
                 "__fprintf_chk", "__sprintf_chk", "__snprintf_chk"}
TCL_ERROR_WORDS = re.compile(r"errorInfo|errorCode|-errorinfo|-errorcode|-errorstack")
ERROR_CODE_CLASSES = {"std::error_code", "std::error_condition", "std::_V2::error_category"}
STREAM_CLASSES = {"basic_ifstream", "basic_ofstream", "basic_fstream", "basic_filebuf"}
STRING_STREAMS = {"basic_ostringstream", "basic_stringstream"}
# The C library's calls that write to standard output (the console): their texts, and those of
# the calls given `stdout`.
STDOUT_CALLS = {"printf", "puts", "vprintf", "__printf_chk"}
STREAM_CALLS = {"fprintf", "fputs", "vfprintf", "__fprintf_chk"}
READING_MODE = {"std", "ios", "ios_base", "ifstream", "istream", "fstream", "basic_ios", "::", "in", "binary",
                "ate", "|", "(", ")"}

# The calls whose arguments a user reads as a box's or a failure's text: every method of the dialogs
# service (error, warning, information, questions, file and folder choices) and of the progress
# box, the constructors of exceptions, and the programs' own functions of these names.
BOX_CLASSES = {"veltora::ui::Dialogs", "veltora::ui::ProgressBox"}
FAILURE_CALLS = {"refusal", "error", "warning", "fail", "failed", "failMember", "failWrite", "readFailure",
                 "reportFailure", "reportCommandFailure", "print", "log", "logLine"}
# Tk's own boxes, asked through the interpreter (Interp::call and tryCall) with their words.
TK_BOXES = {"tk_messageBox", "::tk_messageBox", "tk_dialog", "::tk_dialog"}
# The console the user reads: standard output, and the streams the tools name so (a `console`
# parameter or member, toolConsole(…), a worker's console()); standard error holds the libraries'
# words for whoever looks into a fault.
CONSOLE_NAME = re.compile(r"(?i)console")

# Diagnostics of clang 14 that GCC 12 does not give: C++20 lets a lambda capture a structured
# binding, which clang 14 does not yet take. The rest of the lambda is read as written.
CLANG14_GAPS = re.compile(r"reference to local binding '.*' declared in enclosing|"
                          r"'.*' in capture list does not name a variable")


# The words of the programs' boxes and failures are read in the programs' sources; the tools that
# build the programs' data (data/, and the build steps of other folders) speak to the build's log.
WORDS_KINDS = {"what", "message", "member", "sqlite", "curl", "tcl", "percent-m", "english"}
PROGRAM_SOURCES = ("core", "launcher", "workbench", "basicstats", "quality")
BUILD_STEPS = {"core/text/make_segmenter_data.cpp"}

# ---- reading the units ----

def product_file(path, root):
    """The path relative to `root` when it is a source of the programs, else None."""
    if not path.startswith(root + "/"):
        return None
    relative = path[len(root) + 1:]
    return relative if relative.split("/")[0] in build_view.PRODUCT_FOLDERS else None


PLACES = {}


def place_of(cursor, root):
    """The source of the programs (relative to `root`) where `cursor` stands, or None."""
    file = cursor.location.file
    if file is None:
        return None
    name = file.name
    key = (name, root)
    if key not in PLACES:
        PLACES[key] = product_file(os.path.realpath(name), root)
    return PLACES[key]


def union_flags(entries):
    return build_view.union_flags(entries) + ["-w", "-Wno-unknown-warning-option"]


def forced_includes(entry):
    words = build_view.flags_of(entry)
    found = []
    for k, word in enumerate(words):
        if word == "-include" and k + 1 < len(words):
            found.append(words[k + 1])
        elif word.startswith("-include") and len(word) > len("-include"):
            found.append(word[len("-include"):])
    return found


SYSTEM_HEADER = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)
# Headers left out of the precompiled header: those that need a definition of their includer before
# them, that are not for this system, or whose macros would reach units that never include them (Tk
# includes Xlib, which defines None, Bool, Status …).
NOT_PRECOMPILED = re.compile(r"^(pcre2\.h|Python\.h|X11/.*|tk\.h|tcl\.h|windows\.h|shellapi\.h|io\.h|share\.h|"
                             r".*intrin\.h|sanitizer/.*)$")


def system_headers(root):
    """The system headers the programs' sources include by <name>, in a stable order."""
    counts = {}
    for folder in build_view.PRODUCT_FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                        for header in set(SYSTEM_HEADER.findall(f.read())):
                            counts[header] = counts.get(header, 0) + 1
    return sorted(n for n, count in counts.items() if not NOT_PRECOMPILED.match(n))


def build_header(flags, forced, headers, scratch):
    """The precompiled header of the forced include and the system headers, bodies left out."""
    text = "".join(f'#include "{f}"\n' for f in forced) + "".join(f"#include <{h}>\n" for h in headers)
    source = os.path.join(scratch, "system.h")
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    index = cindex.Index.create()
    unit = index.parse(source, args=flags + ["-x", "c++-header"],
                       options=cindex.TranslationUnit.PARSE_INCOMPLETE |
                       cindex.TranslationUnit.PARSE_SKIP_FUNCTION_BODIES)
    errors = [str(d) for d in unit.diagnostics if d.severity >= cindex.Diagnostic.Error]
    if errors:
        return None, errors
    pch = os.path.join(scratch, "system.pch")
    unit.save(pch)
    return pch, []


# ---- the walk ----

GET_KIND = cindex.conf.lib.clang_getCursorKind
VISITED = {k.value for k in (K.CALL_EXPR, K.MEMBER_REF_EXPR, K.DECL_REF_EXPR, K.CXX_THROW_EXPR, K.STRING_LITERAL,
                             K.ASM_STMT, K.MS_ASM_STMT, K.ASM_LABEL_ATTR)}

class Unit:
    """Walks one unit's tree where it stands in the programs' files and collects findings."""

    def __init__(self, root, done_headers):
        self.root = root
        self.done = done_headers   # headers walked in an earlier unit of this process
        self.found = set()         # (file, line, column, kind, detail)
        self.exception_classes = {}
        self.bases = {}
        self.pending = []
        self.consumed = set()
        self.walked = set()
        self.assigned = {}  # a variable (its cursor's hash) -> [(operator, expression)] given it afterwards
        self.streamed = {}  # a string stream (its cursor's hash) -> [[pieces]] of the `<<` lines into it
        self.returns = {}   # a function's definition (its hash) -> its return statements' expressions
        self.through_functions = True

    def report(self, cursor, kind, detail=""):
        relative = place_of(cursor, self.root)
        if relative is None or relative in KINDS[kind][1]:
            return
        if kind in WORDS_KINDS and (relative.split("/")[0] not in PROGRAM_SOURCES or relative in BUILD_STEPS):
            return
        location = cursor.location
        self.found.add((relative, location.line, location.column, kind, detail))

    # -- classes --

    def qualified(self, cursor):
        parts = []
        while cursor is not None and cursor.kind != K.TRANSLATION_UNIT:
            if cursor.spelling:
                parts.append(cursor.spelling)
            cursor = cursor.semantic_parent
        return "::".join(reversed(parts))

    def derives_from(self, cls, names):
        if cls is None:
            return False
        key = (cls.get_usr() or self.qualified(cls), tuple(sorted(names)))
        if key not in self.bases:
            self.bases[key] = self.search_bases(cls, names, 0)
        return self.bases[key]

    def search_bases(self, cls, names, depth):
        if cls is None or depth > 12:
            return False
        definition = cls.get_definition() or cls
        if definition.kind == K.CLASS_TEMPLATE or definition.kind in (K.CLASS_DECL, K.STRUCT_DECL):
            name = re.sub(r"<.*", "", self.qualified(definition))
            if name in names:
                return True
        for child in definition.get_children():
            if child.kind == K.CXX_BASE_SPECIFIER:
                base = child.referenced or child.type.get_declaration()
                if base is not None and self.search_bases(base, names, depth + 1):
                    return True
        return False

    def is_exception(self, cls):
        if cls is None:
            return False
        key = cls.get_usr() or self.qualified(cls)
        if key not in self.exception_classes:
            self.exception_classes[key] = self.derives_from(cls, {"std::exception"})
        return self.exception_classes[key]

    # -- texts --

    def texts(self, cursor, depth=0, seen=None):
        """The texts an expression reads as: literals joined in order, names of what is computed
        standing as N1, named constants read through; alternatives (a ?: or an array) apart."""
        seen = set() if seen is None else seen
        if depth > 12:
            return ["N1"]
        kind = cursor.kind
        if kind == K.STRING_LITERAL:
            return [literal_text(cursor)]
        if kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR):
            target = cursor.referenced
            if target is not None and target.kind == K.VAR_DECL and target.hash not in seen:
                seen.add(target.hash)
                init = [c for c in target.get_children() if c.kind.is_expression()]
                found = self.texts(init[-1], depth + 1, seen) if init else ["N1"]
                # What it is given after its declaration: another text (=), or more of it (+=).
                for operator, given in self.assigned.get(target.hash, []):
                    more = self.texts(given, depth + 1, seen)
                    if operator == "operator=":
                        found = found + more
                    elif len(found) * len(more) <= 16:
                        found = [a + b for a in found for b in more]
                    else:
                        self.pending.extend(more)
                if len(found) > 16:
                    self.pending.extend(found[16:])
                    found = found[:16]
                return found
            return ["N1"]
        if kind == K.CONDITIONAL_OPERATOR:
            parts = list(cursor.get_children())
            return [t for part in parts[1:] for t in self.texts(part, depth + 1, seen)]
        if kind == K.INIT_LIST_EXPR:
            return [t for part in cursor.get_children() for t in self.texts(part, depth + 1, seen)] or ["N1"]
        if kind == K.ARRAY_SUBSCRIPT_EXPR:
            parts = list(cursor.get_children())
            return self.texts(parts[0], depth + 1, seen) if parts else ["N1"]
        if kind == K.CALL_EXPR:
            target = cursor.referenced
            name = target.spelling if target is not None else ""
            joins = name.startswith("operator+") or (target is not None and target.kind in (
                K.CONSTRUCTOR, K.CONVERSION_FUNCTION)) or name in ("basic_string", "basic_string_view")
            parts = [c for c in cursor.get_children()
                     if target is None or not (c.kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR, K.UNEXPOSED_EXPR)
                                               and c.spelling == name and c.referenced == target)]
            if joins:
                return self.joined(parts, depth, seen)
            stream = self.stream_of(cursor, target)
            if stream is not None:
                pieces = [piece for line in self.streamed.get(stream.hash, []) for piece in line]
                return self.joined(pieces, depth, seen) if pieces else ["N1"]
            # A call computes its text; its own arguments' texts are read apart. What a function
            # of this unit returns is read through.
            for part in parts:
                for text in self.texts(part, depth + 1, seen):
                    self.pending.append(text)
            returned = self.returned(target, seen) if self.through_functions else []
            if returned:
                found = [t for expression in returned for t in self.texts(expression, depth + 1, seen)]
                if len(found) > 16:
                    self.pending.extend(found[16:])
                return found[:16] or ["N1"]
            return ["N1"]
        if kind in (K.UNEXPOSED_EXPR, K.PAREN_EXPR, K.CXX_FUNCTIONAL_CAST_EXPR, K.CSTYLE_CAST_EXPR,
                    K.CXX_STATIC_CAST_EXPR, K.CXX_CONST_CAST_EXPR, K.BINARY_OPERATOR):
            return self.joined(list(cursor.get_children()), depth, seen)
        return ["N1"]

    def stream_of(self, call, target):
        """The string stream variable whose str() `call` is, or None."""
        if target is None or target.spelling != "str" or target.kind != K.CXX_METHOD:
            return None
        parent = target.semantic_parent
        if parent is None or re.sub(r"<.*", "", parent.spelling) not in STRING_STREAMS:
            return None
        for child in call.get_children():
            if child.kind == K.MEMBER_REF_EXPR:
                inner = [strip(c) for c in child.get_children()]
                if inner and inner[0].kind == K.DECL_REF_EXPR and inner[0].referenced is not None and \
                        inner[0].referenced.kind == K.VAR_DECL:
                    return inner[0].referenced
        return None

    def returned(self, target, seen):
        """The expressions a function defined in the programs' sources of this unit returns; [] for
        any other, and for one being read already (recursion)."""
        if target is None or target.kind not in (K.FUNCTION_DECL, K.CXX_METHOD) or \
                target.spelling.startswith("operator"):
            return []
        definition = target.get_definition()
        if definition is None or place_of(definition, self.root) is None:
            return []
        key = ("returns", definition.hash)
        if key in seen:
            return []
        seen.add(key)
        if definition.hash not in self.returns:
            statements = []

            def visitor(child, _parent, _data):
                if GET_KIND(child) == K.RETURN_STMT.value:
                    child._tu = definition._tu
                    statements.append(child)
                return 2

            cindex.conf.lib.clang_visitChildren(definition, cindex.callbacks["cursor_visit"](visitor), None)
            self.returns[definition.hash] = [e for r in statements for e in list(r.get_children())[:1]]
        return self.returns[definition.hash]

    def joined(self, parts, depth, seen):
        results = [""]
        for part in parts:
            options = self.texts(part, depth + 1, seen)
            if len(results) * len(options) > 16:
                self.pending.extend(options)
                options = ["N1"]
            results = [r + o for r in results for o in options]
        return results

    def check_text(self, call, arguments, through_functions=True):
        """Reports English in the texts of `arguments`; with `through_functions`, what a function
        of the unit returns is read too (a console line reads its own texts only: it names what a
        function found, a font's family or a file)."""
        self.through_functions = through_functions
        self.pending = []
        texts = []
        for argument in arguments:
            texts += self.texts(argument)
        texts += self.pending
        for text in texts:
            run = long_latin_run(text)
            if run:
                self.report(call, "english", f'"{run}"')
                return

    # -- the rules --

    def visit(self, cursor):
        kind = cursor.kind
        if kind == K.CALL_EXPR:
            self.call(cursor)
        elif kind == K.MEMBER_REF_EXPR or kind == K.DECL_REF_EXPR:
            self.reference(cursor)
        elif kind == K.CXX_THROW_EXPR:
            self.check_text(cursor, list(cursor.get_children()))
        elif kind == K.STRING_LITERAL:
            if TCL_ERROR_WORDS.search(literal_text(cursor)):
                self.report(cursor, "tcl")
        elif kind == K.ASM_STMT or kind == K.MS_ASM_STMT:
            self.report(cursor, "asm")
        elif kind == K.ASM_LABEL_ATTR:
            self.report(cursor, "asm-label", cursor.spelling)

    def reference(self, cursor):
        target = cursor.referenced
        if target is None:
            # A member of a dependent type in a template: known by its name only.
            if cursor.kind == K.MEMBER_REF_EXPR:
                tokens = list(cursor.get_tokens())
                if tokens and tokens[-1].spelling == "what":
                    self.report(cursor, "what")
            return
        name = target.spelling
        if target.kind == K.CXX_METHOD:
            parent = target.semantic_parent
            if name == "what" and self.is_exception(parent):
                self.report(cursor, "what", self.qualified(parent))
            elif name == "message" and (self.qualified(parent) in ERROR_CODE_CLASSES or
                                        self.derives_from(parent, {"std::_V2::error_category"})):
                self.report(cursor, "message", self.qualified(parent))
        elif target.kind == K.FIELD_DECL:
            record = target.semantic_parent
            if record is not None and record.location.file is not None and place_of(record, self.root) is None:
                record_name = re.sub(r"^(struct|union)\s+", "", record.spelling or record.type.spelling)
                if is_function_pointer(target.type) and not self.assigned_to(cursor):
                    self.report(cursor, "pointer", f"{record_name}::{name}")
                key = (record_name, name)
                listed = LIBRARY_TEXT_MEMBERS.get(key)
                text_type = is_text_type(target.type)
                if listed is not None:
                    if self.relative(cursor) not in listed:
                        self.report(cursor, "member", f"{key[0]}::{name}")
                elif text_type and WORDS_MEMBER.search(name):
                    self.report(cursor, "member", f"{key[0]}::{name}")
        elif target.kind == K.FUNCTION_DECL and name == "syscall":
            self.report(cursor, "syscall")
        elif target.kind == K.ENUM_CONSTANT_DECL and name == "CURLOPT_ERRORBUFFER":
            self.report(cursor, "curl")

    def relative(self, cursor):
        return place_of(cursor, self.root)

    def assigned_to(self, cursor):
        """True when the member `cursor` names is set (`member = …`): a function of the programs'
        own handed to the library, not one of the library's taken."""
        end = cursor.extent.end
        if end.file is None:
            return False
        after = cindex.SourceRange.from_locations(
            end, cindex.SourceLocation.from_offset(cursor.translation_unit, end.file, end.offset + 2))
        tokens = [t.spelling for t in cursor.translation_unit.get_tokens(extent=after)]
        return bool(tokens) and tokens[0] == "="

    def console_line(self, cursor):
        """A line written to the console by `<<`: its texts checked as one, once for the chain."""
        pieces = []
        node = cursor
        while node is not None and node.kind == K.CALL_EXPR and node.spelling == "operator<<":
            self.consumed.add(node.hash)
            arguments = list(node.get_arguments())
            if len(arguments) != 2:
                children = [c for c in node.get_children() if c.spelling != "operator<<"]
                arguments = children if len(children) == 2 else []
            if len(arguments) != 2:
                return
            pieces.insert(0, arguments[1])
            node = strip(arguments[0])
        if node is None:
            return
        if node.kind == K.DECL_REF_EXPR and node.referenced is not None and node.referenced.kind == K.VAR_DECL and \
                string_stream(node.referenced.type):
            # A line into a string stream: read where its str() is the text of a box or a failure.
            self.streamed.setdefault(node.referenced.hash, []).append(pieces)
            return
        if not self.is_console(node):
            return
        self.check_text(cursor, pieces, through_functions=False)

    def is_console(self, node):
        for _ in range(4):
            if node.kind == K.CALL_EXPR:
                return CONSOLE_NAME.search(node.spelling or "") is not None
            target = node.referenced
            if node.kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR) and target is not None:
                if target.spelling == "cout" and self.qualified(target.semantic_parent) == "std":
                    return True
                return CONSOLE_NAME.search(target.spelling) is not None
            children = list(node.get_children())
            if not children:
                return False
            node = strip(children[-1])
        return False

    def call(self, cursor):
        if cursor.hash in self.consumed:
            return
        spelling = cursor.spelling
        if spelling == "operator<<":
            self.console_line(cursor)
            return
        if spelling in ("operator=", "operator+="):
            operands = list(cursor.get_arguments())
            given = strip(operands[0]) if len(operands) == 2 else None
            if given is not None and given.kind == K.DECL_REF_EXPR and given.referenced is not None and \
                    given.referenced.kind == K.VAR_DECL:
                self.assigned.setdefault(given.referenced.hash, []).append((spelling, operands[1]))
        target = cursor.referenced
        if target is None:
            return
        name = target.spelling
        arguments = list(cursor.get_arguments())
        if target.kind == K.FUNCTION_DECL and (name in STDOUT_CALLS or (
                name in STREAM_CALLS and arguments and names_stdout(arguments[0]))):
            self.check_text(cursor, arguments[1:] if name in STREAM_CALLS else arguments, through_functions=False)
        if target.kind == K.FUNCTION_DECL and name == "sqlite3_exec":
            if len(arguments) == 5 and not is_null(arguments[4]):
                self.report(cursor, "sqlite")
        if target.kind == K.FUNCTION_DECL and name in PRINTF_FAMILY:
            for argument in arguments:
                for text in self.texts_quiet(argument):
                    if re.search(r"(?<!%)(?:%%)*%[-+ #0-9.]*m", text.replace("N1", "")):
                        self.report(cursor, "percent-m")
        parent = target.semantic_parent
        if target.kind in (K.CONSTRUCTOR, K.CXX_METHOD) and parent is not None:
            class_name = re.sub(r"<.*", "", parent.spelling)
            if class_name in STREAM_CLASSES and self.qualified(parent).startswith("std::") and (
                    target.kind == K.CONSTRUCTOR or name == "open"):
                self.stream(cursor, arguments)
        # Boxes and failures.
        if target.kind == K.CONSTRUCTOR and self.is_exception(parent):
            self.check_text(cursor, arguments)
        elif target.kind in (K.CXX_METHOD, K.CONSTRUCTOR) and parent is not None and self.derives_from(
                parent, BOX_CLASSES):
            self.check_text(cursor, arguments)
        elif name in FAILURE_CALLS and self.relative(target) is not None:
            self.check_text(cursor, arguments)
        elif parent is not None and name in ("call", "tryCall", "reportError") and \
                self.qualified(parent) == "veltora::ui::Interp" and \
                (name == "reportError" or TK_BOXES & set(self.texts_quiet(arguments[0]) if arguments else [])):
            # The error handler's text (an error box), and Tk's boxes asked through the interpreter.
            self.check_text(cursor, arguments)
        elif target.kind == K.CXX_METHOD and target.is_static_method() and self.is_exception(parent):
            self.check_text(cursor, arguments)

    def texts_quiet(self, cursor):
        self.pending = []
        texts = self.texts(cursor)
        return texts + self.pending

    def stream(self, cursor, arguments):
        for argument in arguments:
            if "_Ios_Openmode" not in argument.type.get_canonical().spelling:
                continue
            if self.relative(argument) is None:
                continue  # the default mode, written in the library's header
            tokens = {t.spelling for t in argument.get_tokens()}
            if not tokens <= READING_MODE:
                self.report(cursor, "stream", " ".join(t.spelling for t in argument.get_tokens()))

    def walk(self, cursor):
        """Visits the cursor and every node below it of a kind some rule reads (one call into
        libclang for the whole tree; the other nodes never become Python objects of their own)."""
        unit = cursor._tu
        nodes = [cursor]

        def visitor(child, _parent, _data):
            if GET_KIND(child) in VISITED:
                child._tu = unit
                nodes.append(child)
            return 2  # recurse

        cindex.conf.lib.clang_visitChildren(cursor, cindex.callbacks["cursor_visit"](visitor), None)
        for node in nodes:
            self.visit(node)

    def run(self, unit):
        for top in unit.cursor.get_children():
            path = place_of(top, self.root)
            if path is None or path in self.done:
                continue
            self.walked.add(path)
            self.walk(top)
        self.done.update(p for p in self.walked if p.endswith(".h"))


def strip(cursor):
    """The expression below implicit conversions and parentheses."""
    while cursor is not None and cursor.kind in (K.UNEXPOSED_EXPR, K.PAREN_EXPR):
        children = list(cursor.get_children())
        if len(children) != 1:
            break
        cursor = children[0]
    return cursor


def string_stream(kind_of):
    """True for std::ostringstream and std::stringstream (of any characters)."""
    name = kind_of.get_canonical().spelling.replace("std::__cxx11::", "std::")
    return re.sub(r"<.*", "", name) in {"std::" + n for n in STRING_STREAMS}


def names_stdout(argument):
    """True when the expression is the C library's stdout (a macro: its tokens are not the source's)."""
    node = strip(argument)
    while node is not None and node.kind != K.DECL_REF_EXPR:
        children = list(node.get_children())
        node = strip(children[0]) if len(children) == 1 else None
    return node is not None and node.referenced is not None and node.referenced.spelling == "stdout"


def is_function_pointer(kind_of):
    """A pointer to a function (a member that holds a library's function, or one handed to it)."""
    t = kind_of.get_canonical()
    return t.kind == cindex.TypeKind.POINTER and t.get_pointee().kind in (
        cindex.TypeKind.FUNCTIONPROTO, cindex.TypeKind.FUNCTIONNOPROTO)


def is_text_type(kind_of):
    """A char pointer or array: a text (not a function pointer whose signature holds char)."""
    t = kind_of.get_canonical()
    inner = t.get_pointee() if t.kind == cindex.TypeKind.POINTER else t.element_type if t.kind in (
        cindex.TypeKind.CONSTANTARRAY, cindex.TypeKind.INCOMPLETEARRAY) else None
    return inner is not None and inner.kind in (cindex.TypeKind.CHAR_S, cindex.TypeKind.CHAR_U,
                                                cindex.TypeKind.SCHAR, cindex.TypeKind.UCHAR)


def is_null(cursor):
    spelled = [t.spelling for t in cursor.get_tokens()]
    return spelled in (["nullptr"], ["NULL"], ["0"])


def literal_text(cursor):
    """The text of a string literal as it reads, adjacent literals joined."""
    out = []
    for token in cursor.get_tokens():
        spelled = token.spelling
        prefix = re.match(r'^(?:u8|[uUL])?R?"', spelled)
        if not prefix:
            continue
        body = spelled[len(prefix.group(0)) - 1:]
        if "R" in prefix.group(0):
            start = body.find("(")
            out.append(body[start + 1:body.rfind(")")])
        else:
            out.append(re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), body[1:-1]))
    return "".join(out)


# ---- running the units ----

WORKER = {}


def start_worker(flags, pch, root):
    WORKER.update(flags=flags, pch=pch, root=root, done=set(), index=cindex.Index.create())


def read_unit(job):
    """(findings, errors, seconds) of one unit."""
    file, own_flags = job
    started = time.monotonic()
    index = WORKER["index"]
    args = WORKER["flags"] + (["-include-pch", WORKER["pch"]] if WORKER["pch"] else [])
    unit = index.parse(file, args=args)
    errors = unit_errors(unit)
    parsed = time.monotonic() - started
    if os.environ.get("VELTORA_VIEW_TIMES") and errors:
        print("fallback", file, errors[:2], file=sys.stderr)
    if errors and WORKER["pch"]:
        # Read whole, with the unit's own flags: the shared header is no view of this unit.
        unit = index.parse(file, args=own_flags)
        errors = unit_errors(unit)
    walker = Unit(WORKER["root"], WORKER["done"])
    walker.run(unit)
    if os.environ.get("VELTORA_VIEW_TIMES"):
        print(f"{parsed:.2f} {time.monotonic() - started:.2f} {file[-70:]}", file=sys.stderr)
    return walker.found, errors, time.monotonic() - started


def unit_errors(unit):
    return [str(d) for d in unit.diagnostics
            if d.severity >= cindex.Diagnostic.Error and not CLANG14_GAPS.search(d.spelling)]


def unit_size(file):
    """The bytes of the sources a unit compiles, a measure of the time it takes."""
    try:
        return sum(os.path.getsize(os.path.join(TOP, s)) for s in build_view.sources_of({"file": file}))
    except OSError:
        return 0


def own_flags(entry):
    words = build_view.flags_of(entry)[1:]
    return [w for w in words if not w.startswith("-W") or w.startswith("-Wno-")] + ["-w"]


def check_units(jobs, flags, pch, root, workers):
    findings, problems = set(), []
    with concurrent.futures.ProcessPoolExecutor(workers, initializer=start_worker,
                                                initargs=(flags, pch, root)) as pool:
        for (file, _), (found, errors, _) in zip(jobs, pool.map(read_unit, jobs, chunksize=1)):
            findings |= found
            if errors:
                problems.append(f"{os.path.relpath(file, root)}: the compiler cannot read this unit, so the check "
                                "cannot see it whole:\n    " + "\n    ".join(errors[:5]))
    return findings, problems


def describe(findings):
    lines, seen = [], set()
    for file, line, column, kind, detail in sorted(findings):
        if (file, line, kind) in seen:
            continue  # a throw and the exception it builds, a call and its callee's name
        seen.add((file, line, kind))
        what, allowed = KINDS[kind]
        where = f" (allowed in {' '.join(allowed)})" if allowed else ""
        lines.append(f"{file}:{line}:{column}: {what}{where}{': ' + detail if detail else ''}")
    return lines


def workers_count():
    try:
        return max(1, min(4, len(os.sched_getaffinity(0))))
    except AttributeError:
        return max(1, min(4, os.cpu_count() or 1))


def prepare(build, scratch, root=TOP):
    entries = build_view.product_entries(build)
    flags = union_flags(entries)
    forced = sorted({f for e in entries for f in forced_includes(e)})
    pch, errors = build_header(flags, forced, system_headers(root), scratch)
    if errors:
        print("note: the system headers do not read as one precompiled header; every unit is read whole:\n    "
              + "\n    ".join(errors[:3]))
    return entries, flags + [f"-include{f}" for f in forced] if pch is None else flags, pch


def check_build(build):
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as scratch:
        entries, flags, pch = prepare(build, scratch)
        # The largest units first, so that no long one is left for the end.
        jobs = sorted(((e["file"], own_flags(e)) for e in entries), key=lambda job: -unit_size(job[0]))
        findings, problems = check_units(jobs, flags, pch, TOP, workers_count())
    lines = describe(findings) + problems
    for line in lines:
        print(line)
    if not lines:
        print(f"{len(entries)} units of the programs read by the compiler in {time.monotonic() - started:.0f} s, "
              f"nothing out of its place of: {'; '.join(KINDS[k][0] for k in KINDS)}")
    return 1 if lines else 0


# ---- the self-test ----

# (kind, source, code): each must be found, in the source named. The sources are read in one unit.
CAUGHT = [
    ("what", "workbench/frame/a1.cpp",
     '#include <stdexcept>\n#include <string>\nstd::string a1(const std::exception& e) { return e.std::exception::what(); }'),
    ("what", "quality/shell/a2.cpp",
     '#include <stdexcept>\n#include <string>\nstd::string a2(const std::runtime_error& e) { return e.what(); }'),
    ("what", "core/io/a3.cpp",
     '#include <stdexcept>\nauto a3() { return &std::exception::what; }'),
    ("what", "core/io/a4.cpp",
     '#include <stdexcept>\n#include <string>\nstruct Mine : std::runtime_error { using runtime_error::runtime_error; };\n'
     'std::string a4(const Mine& e) { return std::string("读取失败：") + e.what(); }'),
    ("what", "launcher/a5.cpp",
     '#include <string>\ntemplate <class E> std::string a5(const E& e) { return e.what(); }'),
    ("message", "workbench/frame/b1.cpp",
     '#include <system_error>\n#include <string>\nstd::string b1(const std::error_code& c) { return c.category().message(c.value()); }'),
    ("message", "core/io/b2.cpp",
     '#include <system_error>\n#include <string>\nstd::string b2(const std::system_error& e) { return e.code().message(); }'),
    ("member", "core/io/c1.cpp",
     '#include <zlib.h>\n#include <string>\nstd::string c1(z_stream* z) { return z->msg ? z->msg : ""; }'),
    ("member", "core/io/c2.cpp",
     '#include <zip.h>\nconst char* c2(zip_error_t* e) { return e->str; }'),
    ("sqlite", "workbench/database/d1.cpp",
     '#include <sqlite3.h>\n#include <string>\nstd::string d1(sqlite3* db) { char* m = nullptr;\n'
     '  sqlite3_exec(db, "SELECT 1", nullptr, nullptr, &m); std::string t = m ? m : ""; sqlite3_free(m); return t; }'),
    ("curl", "core/platform/d2.cpp",
     '#include <curl/curl.h>\nvoid d2(CURL* c, char* b) { curl_easy_setopt(c, CURLOPT_ERRORBUFFER, b); }'),
    ("tcl", "core/ui/d3.cpp",
     'struct Interp { const char* get(const char*); };\nconst char* d3(Interp& i) { return i.get("errorInfo"); }'),
    ("percent-m", "core/text/e1.cpp",
     '#include <cstdio>\nvoid e1(char* b) { std::snprintf(b, 64, "打开失败：%m"); }'),
    ("percent-m", "core/text/e2.cpp",
     '#include <cstdio>\nconstexpr const char* kFormat = "失败：%s（%m）";\nvoid e2() { std::printf(kFormat, "x"); }'),
    ("stream", "core/io/f1.cpp",
     '#include <fstream>\nvoid f1(const char* p) { std::ifstream in(p, std::ios::out | std::ios::trunc); }'),
    ("stream", "core/io/f2.cpp",
     '#include <fstream>\nvoid f2(const char* p, std::ios::openmode m) { std::ifstream in; in.open(p, m); }'),
    ("stream", "quality/shell/f3.cpp",
     '#include <fstream>\nvoid f3(const char* p) { std::filebuf b; b.open(p, static_cast<std::ios::openmode>(48)); }'),
    ("stream", "basicstats/shell/f4.cpp",
     '#include <fstream>\nvoid f4(const char* p) { std::ifstream in(p, std::ios_base::app); }'),
    ("syscall", "core/platform/g1.cpp",
     '#include <unistd.h>\n#include <sys/syscall.h>\nlong g1(const char* p) { return syscall(SYS_openat, -100, p, 0101, 0644); }'),
    ("syscall", "workbench/frame/g2.cpp",
     '#include <unistd.h>\nauto g2() { return &syscall; }'),
    ("asm-label", "workbench/frame/g3.cpp",
     'extern "C" void* g3(const char*, const char*) __asm__("popen");'),
    ("asm", "core/io/g4.cpp",
     'long g4() { long r; __asm__ volatile("syscall" : "=a"(r) : "a"(39)); return r; }'),
    ("english", "workbench/frame/h1.cpp",
     '#include "core/ui/dialogs.h"\nvoid h1() { veltora::ui::dialogs().info("提示", "The file was saved successfully"); }'),
    ("english", "workbench/frame/h2.cpp",
     '#include "core/ui/dialogs.h"\nvoid h2(const std::string& name) {\n'
     '  veltora::ui::dialogs().askYesNo("确认", "Do you really want " + name + " to be removed now?"); }'),
    ("english", "core/io/h3.cpp",
     '#include "core/platform/error.h"\nconstexpr const char* kUnreadable = "the file could not be read";\n'
     'void h3() { throw veltora::Error(kUnreadable); }'),
    ("english", "core/io/h4.cpp",
     '#include <stdexcept>\n#include <string>\nnamespace { const std::string kNote = "Something went wrong here"; }\n'
     'void h4() { throw std::runtime_error(kNote); }'),
    ("english", "quality/shell/h5.cpp",
     '#include "core/platform/error.h"\nvoid h5(bool b) { throw veltora::Error(b ? "读取失败" : "cannot open the archive now"); }'),
    ("english", "launcher/h6.cpp",
     '#include "core/platform/error.h"\nvoid h6(const std::string& n) {\n'
     '  throw veltora::Error("Column \'" + n + "\' not found in DataFrame."); }'),
    ("english", "workbench/frame/h7.cpp",
     '#include "core/ui/dialogs.h"\nvoid h7() { veltora::ui::dialogs().error("Error", R"(An error occurred while reading)"); }'),
    ("english", "workbench/frame/h10.cpp",
     '#include "core/ui/progress_box.h"\nvoid h10(veltora::ui::ProgressBox& box) { box.update(0.5, "Reading the rows of the table"); }'),
    ("english", "workbench/frame/h11.cpp",
     '#include <ostream>\nvoid h11(std::ostream& console, int n) { console << "Found " << n << " rows in the table" << "\\n"; }'),
    ("english", "basicstats/shell/h12.cpp",
     '#include <iostream>\nvoid h12() { std::cout << "Could not read the settings file" << std::endl; }'),
    ("english", "core/io/h8.cpp",
     '#include <string>\nvoid fail(const std::string&);\nvoid h8() { fail("cannot open the archive now"); }'),
    ("english", "workbench/frame/h9.cpp",
     '#include "core/ui/dialogs.h"\nconst char* kWords[] = {"读取失败", "the table has no rows left"};\n'
     'void h9(int i) { veltora::ui::dialogs().warning("提示", kWords[i]); }'),
    ("english", "workbench/frame/h13.cpp",
     '#include "core/ui/dialogs.h"\nvoid h13(bool b) { std::string m = "读取失败";\n'
     '  if (b) m = "the file could not be read"; veltora::ui::dialogs().error("错误", m); }'),
    ("english", "workbench/frame/h14.cpp",
     '#include "core/platform/error.h"\nvoid h14(const std::string& f) { std::string m;\n'
     '  m += "could not open "; m += f; m += " for the import"; throw veltora::Error(m); }'),
    ("english", "quality/shell/h15.cpp",
     '#include <sstream>\n#include "core/ui/dialogs.h"\nvoid h15(int n) { std::ostringstream s;\n'
     '  s << "Found " << n << " rows without any value"; veltora::ui::dialogs().warning("提示", s.str()); }'),
    ("english", "core/io/h16.cpp",
     '#include "core/platform/error.h"\nstatic std::string h16why(int n) { return n ? "the archive has no sheets" : "空"; }\n'
     'void h16(int n) { throw veltora::Error("读取失败：" + h16why(n)); }'),
    ("english", "launcher/h17.cpp", '#include <cstdio>\nvoid h17() { std::printf("Saved the table to the file\\n"); }'),
    ("english", "launcher/h18.cpp",
     '#include <cstdio>\nvoid h18(const char* f) { std::fprintf(stdout, "Cannot open the file %s now\\n", f); }'),
    ("english", "basicstats/shell/h19.cpp", '#include <cstdio>\nvoid h19() { std::puts("Could not read the settings"); }'),
    ("english", "core/ui/h20.cpp",
     '#include "core/ui/interp.h"\nvoid h20(veltora::ui::Interp& i) { i.reportError("The window could not be drawn"); }'),
    ("english", "core/ui/h21.cpp",
     '#include "core/ui/interp.h"\nvoid h21(veltora::ui::Interp& i) {\n'
     '  i.call({"tk_messageBox", "-icon", "error", "-message", "The file was not saved at all"}); }'),
    ("pointer", "core/ui/i1.cpp",
     '#include <tcl.h>\nint i1(Tcl_Interp* i, Tcl_Obj* const* v) { Tcl_CmdInfo c; Tcl_GetCommandInfo(i, "::exec", &c);\n'
     '  return c.objProc(c.objClientData, i, 1, v); }'),
    ("pointer", "core/ui/i2.cpp",
     '#include <tcl.h>\nvoid* i2(Tcl_Interp* i) {\n'
     '  const TclStubs* s = *reinterpret_cast<const TclStubs* const*>(reinterpret_cast<const char*>(i) + 24);\n'
     '  return s->tcl_OpenFileChannel(i, "x", "w", 0644); }'),
    ("pointer", "workbench/database/i3.cpp",
     '#include <sqlite3.h>\nint i3(sqlite3_file* f, void* b) { auto cut = f->pMethods->xTruncate; return cut(f, 0); }'),
]
# (source, code): nothing may be found in them.
PASSED = [
    (FAILURE_TEXT, '#include <stdexcept>\n#include <string>\n#include <system_error>\n'
                   'std::string p1(const std::exception& e, const std::error_code& c) { return e.what() + c.message(); }'),
    ("core/io/p2.cpp", '#include <fstream>\nvoid p2(const char* p) { std::ifstream in(p, std::ios::in | std::ios::binary);'
                       ' std::ifstream other(p); other.open(p); }'),
    ("workbench/assist/code/py_runner.cpp", '#include <fstream>\nvoid p3(const char* p) { std::ofstream out(p, std::ios::trunc); }'),
    ("workbench/database/p4.cpp", '#include <sqlite3.h>\nint p4(sqlite3* db) { return sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr); }'),
    ("core/text/p5.cpp", '#include <cstdio>\nvoid p5(char* b, int n) { std::snprintf(b, 64, "%d%%m", n); }'),
    ("workbench/frame/p6.cpp", '#include "core/ui/dialogs.h"\n#include "core/platform/error.h"\n'
                               'constexpr const char* kSaved = "数据已保存到 /home/user/Some Folder/out.xlsx";\n'
                               'void p6(const std::string& f) { veltora::ui::dialogs().info("提示", kSaved);\n'
                               '  throw veltora::Error("无法打开 " + f + "：API Key 不能为空"); }'),
    ("core/platform/files.cpp", 'extern "C" int p7(const char*, int, ...) __asm__("open");'),
    ("core/io/p9.cpp", '#include <iostream>\n#include <sstream>\nstd::string p9() {\n'
                       '  std::cerr << "[SQLite] database is locked by another process" << std::endl;\n'
                       '  std::ostringstream sql; sql << "SELECT name FROM the table WHERE kind = 1"; return sql.str(); }'),
    ("core/io/p8.cpp", '#include <string>\nstruct Message { int kind; };\nstruct Entry { Message message; };\n'
                       'int p8(const Entry& e) { return e.message.kind; }'),
    ("core/io/p10.cpp", '#include <cstdio>\n#include <sstream>\nstd::string p10(int n) {\n'
                        '  std::fprintf(stderr, "[zlib] the stream ended before its end\\n");\n'
                        '  std::ostringstream sql; sql << "SELECT name FROM the table WHERE kind = " << n; return sql.str(); }'),
    ("core/chart/p11.cpp", '#include <cstdio>\n#include <jpeglib.h>\nvoid p11handler(j_common_ptr);\n'
                           'void p11(jpeg_error_mgr& e) { e.error_exit = p11handler; }'),
    ("workbench/database/record_scan.cpp", '#include <sqlite3.h>\n'
                                           'int p12(sqlite3_file* f, void* b) { return f->pMethods->xRead(f, b, 100, 0); }'),
]


def self_test(build):
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        entries, flags, pch = prepare(build, scratch)
        root = os.path.join(scratch, "tree")
        names = []
        for _, source, code in CAUGHT:
            names.append((source, code))
        names += PASSED
        for source, code in names:
            path = os.path.join(root, source)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(code + "\n")
        unit = os.path.join(scratch, "unit.cxx")
        with open(unit, "w", encoding="utf-8") as f:
            f.write("".join(f'#include "{os.path.join(root, s)}"\n' for s, _ in names))
        findings, problems = check_units([(unit, flags)], flags + ["-I" + TOP], pch, os.path.realpath(root), 1)
        for problem in problems:
            print(f"self-test: {problem}")
            failed = 1
        found = {(file, kind) for file, _, _, kind, _ in findings}
        for kind, source, code in CAUGHT:
            if (source, kind) not in found:
                print(f"self-test: not caught ({KINDS[kind][0]}) in {source}:\n{code}\n")
                failed = 1
        for source, code in PASSED:
            hits = [f for f in describe(findings) if f.startswith(source + ":")]
            if hits:
                print(f"self-test: refused in its place ({source}):\n{code}\n" + "\n".join(hits))
                failed = 1
    if not failed:
        print(f"self-test: all {len(CAUGHT)} ways round caught ({len({k for k, _, _ in CAUGHT})} kinds), "
              f"{len(PASSED)} sound sources passed")
    return failed


if __name__ == "__main__":
    sys.exit(build_view.main(sys.argv, __doc__, check_build, self_test))
