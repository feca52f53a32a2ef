#!/usr/bin/env python3
"""What the compiler refuses in the programs' sources, tried on the ways round it.

Three rules are kept by the compiler itself, not by a search of the text:
  files      every file the programs write goes through platform::FileReplacement: the raw calls are
             unavailable in every source of the programs (core/platform/forbidden_calls.h, included
             first by the flags cmake/Veltora.cmake gives the product targets);
  requests   HTTP requests go through their doors only (model requests through
             assist::sendModelRequest): HttpClient::send and download need an HttpClient::Pass that
             only the doors can make (core/platform/http.h);
  reports    a save's report (io::WriteReport: what the writer could not write as it was) is never
             dropped: the type and every function that returns one are marked (core/io/write.h), and
             the programs' flags make ignoring it, casting it to void or keeping it unread an error.
             Not refused: a deliberate std::ignore or [[maybe_unused]], which says what it does, and
             a report assigned to a variable declared before (the assignment reads as a use).
  reads      a table file is read through its doors only (core/io/read_pass.h): a file a user chose
             through io::TableImport, which decides that nothing to import is a failed import, a
             workbook of the programs' own through io::OwnFiles, whose names are constants of the
             source; every reader needs an io::ReadPass that only the doors can make.

This check reads the build's compile_commands.json: every source of the programs must be compiled
with the forced include (a target that lost it would let every raw call through), and, for the
reports, with the flags that make a dropped report an error. Then it compiles
each way round below with the flags of a source of the programs and fails when one compiles, or
fails for another reason than the rule's (its message must name the rule); the sound snippets
beside them must compile, so that a broken harness cannot pass.

    compile_refusals.py BUILD_FOLDER [files|requests|reports|reads]
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no cache folder beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_view import flags_of, product_entries  # noqa: E402  (the programs' compile commands, read once)
UNAVAILABLE = r"is unavailable: files are written through platform::FileReplacement|is unavailable: the programs"
PRIVATE = r"HttpClient::Pass::Pass\(\)[’']? is private|poisoned"
DROPPED = r"ignoring return(ed)? value|unused variable"
REPORT_FLAGS = ("-Werror=unused-result", "-Werror=unused-variable")

# A reader called without a pass, or with one made elsewhere; a name of a user's own for a file of the
# programs'; a door of one's own.
NO_PASS = (r"ReadPass::ReadPass\(\)[’']? is private|to [‘']?(veltora::)?io::ReadPass[’']?|"
           r"no matching (function|constructor) for [^\n]*(\n.*)*candidate[^\n]*ReadPass|poisoned")
NOT_OWN = r"is not a constant expression|call to consteval function|ownNameMustBeAPlainRelativeName"
OWN_DOOR = r"redefinition of [‘']?(class )?(veltora::)?io::(TableImport|OwnFiles)"

FILES_HEAD = "#include <cstdio>\n#include <fcntl.h>\n#include <unistd.h>\n#include <cstdlib>\n#include <dlfcn.h>\n"
HTTP_HEAD = '#include <functional>\n#include <bit>\n#include "core/platform/http.h"\nusing namespace veltora::platform;\n'
REPORTS_HEAD = ('#include <functional>\n#include "basicstats/toolbox/saving.h"\n#include "core/io/write.h"\n'
                'using namespace veltora;\nusing P = const std::filesystem::path&;\nusing T = const table::Table&;\n'
                'using S = std::span<const io::NamedTable>;\n')
READS_HEAD = ('#include <bit>\n#include <functional>\n#include "core/io/csv_chunks.h"\n#include "core/io/csv_reader.h"\n'
              '#include "core/io/json_table.h"\n#include "core/io/read.h"\n#include "core/io/xls_reader.h"\n'
              '#include "core/io/xlsx_reader.h"\nusing namespace veltora;\nnamespace fs = std::filesystem;\n')
HEADS = {"files": FILES_HEAD, "requests": HTTP_HEAD, "reports": REPORTS_HEAD, "reads": READS_HEAD}

# (group, what, snippet, pattern its failure must match; None: must compile)
CASES = [
    ("files", "fopen with a mode in a variable", "FILE* f(const char* m) { return fopen(\"x\", m); }", UNAVAILABLE),
    ("files", "std::fopen", 'std::FILE* f() { return std::fopen("x", "wb"); }', UNAVAILABLE),
    ("files", "fopen split over two lines", 'FILE* f() { return fopen\n  (\n "x",\n "w"); }', UNAVAILABLE),
    ("files", "::open with numeric flags", 'int f() { return ::open("x", 0101, 0644); }', UNAVAILABLE),
    ("files", "open with O_CREAT", 'int f() { return open("x", O_WRONLY | O_CREAT, 0644); }', UNAVAILABLE),
    ("files", "openat", 'int f() { return openat(AT_FDCWD, "x", 0101, 0644); }', UNAVAILABLE),
    ("files", "creat", 'int f() { return creat("x", 0644); }', UNAVAILABLE),
    ("files", "rename", 'int f() { return rename("a", "b"); }', UNAVAILABLE),
    ("files", "std::rename", 'int f() { return std::rename("a", "b"); }', UNAVAILABLE),
    ("files", "renameat", 'int f() { return renameat(AT_FDCWD, "a", AT_FDCWD, "b"); }', UNAVAILABLE),
    ("files", "renameat2", 'int f() { return renameat2(AT_FDCWD, "a", AT_FDCWD, "b", 0); }', UNAVAILABLE),
    ("files", "link", 'int f() { return link("a", "b"); }', UNAVAILABLE),
    ("files", "linkat", 'int f() { return linkat(AT_FDCWD, "a", AT_FDCWD, "b", 0); }', UNAVAILABLE),
    ("files", "symlink", 'int f() { return symlink("a", "b"); }', UNAVAILABLE),
    ("files", "mkstemp", 'int f(char* t) { return mkstemp(t); }', UNAVAILABLE),
    ("files", "mkostemps", 'int f(char* t) { return mkostemps(t, 4, 0); }', UNAVAILABLE),
    ("files", "tmpfile", 'FILE* f() { return tmpfile(); }', UNAVAILABLE),
    ("files", "freopen", 'FILE* f() { return freopen("x", "w", stdout); }', UNAVAILABLE),
    ("files", "fdopen", 'FILE* f(int d) { return fdopen(d, "w"); }', UNAVAILABLE),
    ("files", "truncate", 'int f() { return truncate("x", 0); }', UNAVAILABLE),
    ("files", "the address of fopen", 'auto f() { return &fopen; }', UNAVAILABLE),
    ("files", "fopen through a function pointer", 'FILE* (*p)(const char*, const char*) = fopen;', UNAVAILABLE),
    ("files", "a symbol looked up by name", 'void* f() { return dlsym(RTLD_DEFAULT, "fopen"); }', UNAVAILABLE),
    ("files", "(sound) reading and the file replacement",
     '#include <fstream>\n#include "core/platform/files.h"\n'
     'void f() { std::ifstream in("x"); veltora::platform::writeFileAtomically("y", "z"); }', None),
    ("requests", "a call from another folder", 'HttpResponse f(HttpClient& c, const HttpRequest& r) '
     '{ return c.send(HttpClient::Pass(), r); }', PRIVATE),
    ("requests", "a call with a space", 'HttpResponse f(HttpClient& c, const HttpRequest& r) '
     '{ return c.send (HttpClient::Pass (), r); }', PRIVATE),
    ("requests", "a pass of braces", 'HttpResponse f(HttpClient& c, const HttpRequest& r) { return c.send({}, r); }',
     PRIVATE),
    ("requests", "a call through a member pointer", 'HttpResponse f(HttpClient& c, const HttpRequest& r) '
     '{ auto m = &HttpClient::send; return (c.*m)(HttpClient::Pass(), r, nullptr); }', PRIVATE),
    ("requests", "std::invoke", 'HttpResponse f(HttpClient& c, const HttpRequest& r) '
     '{ return std::invoke(&HttpClient::send, c, HttpClient::Pass(), r, nullptr); }', PRIVATE),
    ("requests", "a download", 'HttpDownload f(HttpClient& c, const HttpRequest& r) '
     '{ return c.download(HttpClient::Pass(), r, ".zip"); }', PRIVATE),
    ("requests", "a derived client", 'struct Mine : HttpClient { HttpResponse go(const HttpRequest& r) '
     '{ return send(Pass(), r); } };', PRIVATE),
    ("requests", "the tests' pass", 'auto f() { return veltora::testing::HttpTestPass::pass(); }', PRIVATE),
    ("requests", "a pass made of bytes", 'auto f() { return std::bit_cast<HttpClient::Pass>(char{}); }',
     r"bit_cast|trivially"),
    ("reads", "a sheet read without a pass", 'table::Table f(const fs::path& p) { return io::readSheet(p); }', NO_PASS),
    ("reads", "a pass of braces", 'table::Table f(const fs::path& p) { return io::readSheet({}, p); }', NO_PASS),
    ("reads", "a named sheet", 'table::Table f(const fs::path& p) { return io::readSheet({}, p, "S"); }', NO_PASS),
    ("reads", "every sheet", 'auto f(const fs::path& p) { return io::readAllSheets(io::ReadPass(), p); }', NO_PASS),
    ("reads", "a header", 'auto f(const fs::path& p) { return io::readHeader({}, p); }', NO_PASS),
    ("reads", "the XLSX reader itself", 'auto f(const fs::path& p) { io::XlsxWorkbook b({}, p); return b.readSheet(0, {}); }',
     NO_PASS),
    ("reads", "the XLS reader itself", 'auto f(const fs::path& p) { io::XlsWorkbook b({}, p); return b.readSheet(0, {}); }',
     NO_PASS),
    ("reads", "a CSV file in chunks", 'auto f(const fs::path& p) { io::CsvChunkReader r({}, p); return r.next(10); }',
     NO_PASS),
    ("reads", "a file's text parsed as CSV",
     'auto f(std::string_view t) { return io::parseCsv({}, t, {}, "x.csv"); }', NO_PASS),
    ("reads", "a file's text parsed as a JSON table", 'auto f(std::string_view t) { return io::parseJsonTable({}, t); }',
     NO_PASS),
    ("reads", "a reader through a function pointer",
     'table::Table (*g)(io::ReadPass, const fs::path&, const io::ReadOptions&) = io::readSheet;\n'
     'table::Table f(const fs::path& p) { return g({}, p, {}); }', NO_PASS),
    ("reads", "a pass of one's own kind", 'struct Mine : io::ReadPass { Mine() {} };', NO_PASS),
    ("reads", "a pass made of bytes", 'auto f() { return std::bit_cast<io::ReadPass>(char{}); }', r"bit_cast|trivially"),
    ("reads", "the tests' pass", 'auto f() { return veltora::testing::ReadTestPass::pass(); }', NO_PASS),
    ("reads", "a door of one's own",
     'namespace veltora::io { class TableImport { public: static ReadPass p() { return {}; } }; }', OWN_DOOR),
    ("reads", "a chosen path read as one of the programs' own files",
     'table::Table f(const fs::path& folder, const std::string& chosen) '
     '{ return io::OwnFiles::sheet({folder, chosen.c_str()}); }', NOT_OWN),
    ("reads", "a name made at run time", 'table::Table f(const fs::path& folder, std::string_view name) '
     '{ return io::OwnFiles::sheet({folder, io::OwnName(name)}); }', NOT_OWN),
    ("reads", "an own name leaving its folder", 'table::Table f(const fs::path& folder) '
     '{ return io::OwnFiles::sheet({folder, "../数据/导出.xlsx"}); }', NOT_OWN),
    ("reads", "an own name that is a whole path", 'table::Table f() { return io::OwnFiles::sheet({"/", "/tmp/导出.xlsx"}); }',
     NOT_OWN),
    ("reads", "(sound) the import door and an own workbook named by a constant",
     'inline constexpr const char* kBook = "配置.xlsx";\n'
     'table::Table f(const fs::path& chosen, const fs::path& folder) { return io::TableImport::table(chosen); }\n'
     'table::Table g(const fs::path& folder) { return io::OwnFiles::sheet({folder, kBook}, std::string("S")); }', None),
    ("requests", "(sound) the model door and a client passing requests on",
     'namespace veltora::assist { HttpResponse sendModelRequest(HttpClient&, const HttpRequest&, const HttpCancel*); }\n'
     'HttpResponse f(HttpClient& c, const HttpRequest& r) { return veltora::assist::sendModelRequest(c, r, nullptr); }\n'
     'struct Passing : HttpClient { HttpClient* inner = nullptr;\n'
     '  HttpResponse send(Pass p, const HttpRequest& r, const HttpCancel* k) override { return inner->send(p, r, k); }\n'
     '  HttpDownload download(Pass p, const HttpRequest& r, std::string_view s, const HttpCancel* k) override\n'
     '  { return inner->download(p, r, s, k); } };', None),
    ("reports", "a CSV save's report ignored", 'void f(P p, T t) { io::writeCsv(p, t); }', DROPPED),
    ("reports", "a workbook save's report ignored", 'void f(P p, S s) { io::writeWorkbook(p, s); }', DROPPED),
    ("reports", "an XLSX save with options ignored", 'void f(P p, S s) { io::writeXlsx(p, s, {}); }', DROPPED),
    ("reports", "a cast to void", 'void f(P p, S s) { (void)io::writeWorkbook(p, s); }', DROPPED),
    ("reports", "a static_cast to void", 'void f(P p, T t) { static_cast<void>(io::writeCsv(p, t)); }', DROPPED),
    ("reports", "a program's own save ignored", 'void f(P p, T t) { basicstats::TOOLS_save_dict(t, p); }', DROPPED),
    ("reports", "a program's own save cast to void", 'void f(P p, T t) { (void)basicstats::TOOLS_save_dict(t, p); }',
     DROPPED),
    ("reports", "a call through a function pointer", 'void f(P p, T t) { auto w = &io::writeCsv; w(p, t); }', DROPPED),
    ("reports", "a call through std::function",
     'void f(P p, T t) { std::function<io::WriteReport(P, T)> w = io::writeCsv; w(p, t); }', DROPPED),
    ("reports", "a lambda's report ignored", 'void f(P p, T t) { [&] { return io::writeCsv(p, t); }(); }', DROPPED),
    ("reports", "a report kept and never read", 'void f(P p, T t) { const auto r = io::writeCsv(p, t); }', DROPPED),
    ("reports", "(sound) a report returned, shown or merged",
     'io::WriteReport f(P p, T t) { return io::writeCsv(p, t); }\n'
     'std::string g(P p, S s) { const io::WriteReport r = io::writeWorkbook(p, s); return io::savedText("x", r); }\n'
     'io::WriteReport h(P p, T t) { io::WriteReport all; all.add(basicstats::TOOLS_save_dict(t, p), "a"); return all; }',
     None),
]


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__)
        return 2
    build = argv[1]
    groups = {argv[2]} if len(argv) == 3 else set(HEADS)
    problems = []
    entries = product_entries(build)
    if not entries:
        print(f"no source of the programs in {build}/compile_commands.json")
        return 1
    for entry in entries:
        if "forbidden_calls.h" not in entry["command"]:
            problems.append(f"compiled without core/platform/forbidden_calls.h: {entry['file']}")
        if "reports" in groups and not all(flag in entry["command"] for flag in REPORT_FLAGS):
            problems.append(f"compiled without {' '.join(REPORT_FLAGS)}: {entry['file']}")
    flags = flags_of(next(e for e in entries if "forbidden_calls.h" in e["command"]))
    cases = [case for case in CASES if case[0] in groups]
    with tempfile.TemporaryDirectory() as scratch:
        def attempt(index_case):
            index, (group, what, code, pattern) = index_case
            snippet = os.path.join(scratch, f"snippet{index}.cpp")
            with open(snippet, "w", encoding="utf-8") as f:
                f.write(HEADS[group] + code + "\n")
            # The reports' snippets are themselves about unused values.
            quiet = [] if group == "reports" else ["-Wno-unused"]
            result = subprocess.run(flags + quiet + ["-fsyntax-only", snippet], capture_output=True, text=True,
                                    cwd=build)
            if pattern is None:
                return None if result.returncode == 0 else f"a sound snippet fails to compile ({what}):\n{result.stderr}"
            if result.returncode == 0:
                return f"compiles, and should not ({group}): {what}\n{code}"
            if not re.search(pattern, result.stderr):
                return f"refused for another reason than the rule ({group}: {what}):\n{result.stderr[:2000]}"
            return None

        with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
            problems += [p for p in pool.map(attempt, enumerate(cases)) if p]
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{len(entries)} sources of the programs compiled with the forced include; "
              f"{len(cases)} snippets ({', '.join(sorted(groups))}) refused or passed as they should")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
