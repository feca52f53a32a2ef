#!/usr/bin/env python3
"""What a box or a log line says of a failure is Chinese: the text the programs' own failures carry
holds no English. This check reads the programs' sources (core, launcher, workbench, basicstats,
quality) and, in every call that makes a failure or a box (a constructor of a type whose name ends
in Error or Exception, a throw, and the calls named in FAILURE_CALLS), joins the string literals of
the call's arguments as the text reads (what is computed between them stands as a name) and fails
on a run of more than three English words, by the rule the screen sweep applies to what a box shows
(tests/support/screen_sweep.cpp, longLatinRun): file names, paths, addresses, names with a digit,
"-" or "_" and quoted values do not count.

    english_errors_check.py              checks the sources, naming file, line and the English run
    english_errors_check.py --self-test  feeds the check texts it must catch and pass
"""

import os
import re
import sys

SOURCES = ("core", "launcher", "workbench", "basicstats", "quality")

# Calls other than constructors of *Error / *Exception types whose arguments become what a user
# reads of a failure: the tools' refusals and the boxes of the dialogs service.
FAILURE_CALLS = ("refusal", "error", "warning", "fail", "failed", "failMember", "failWrite", "readFailure",
                 "reportFailure")

CALLEE = re.compile(r"(?<![\w:])(?:throw\s+)?((?:[A-Za-z_]\w*::)*([A-Za-z_]\w*))\s*\(")
THROW = re.compile(r"\bthrow\s+")


def is_failure_callee(name):
    return name.endswith("Error") or name.endswith("Exception") or name in FAILURE_CALLS


def literal_end(text, at):
    """The end of the string or character literal opening at text[at] (a quote, or R for a raw
    string), or None when none opens there."""
    if text.startswith('R"', at):
        close = text.find("(", at + 2)
        if close < 0:
            return None
        delimiter = ")" + text[at + 2:close] + '"'
        end = text.find(delimiter, close)
        return None if end < 0 else end + len(delimiter)
    quote = text[at]
    if quote not in "\"'":
        return None
    k = at + 1
    while k < len(text) and text[k] != quote:
        if text[k] == "\\":
            k += 1
        if text[k] == "\n":
            return k  # an unterminated literal ends with its line
        k += 1
    return k + 1


def decoded(literal):
    if literal.startswith('R"'):
        return literal[literal.find("(") + 1:literal.rfind(")")]
    body = literal[1:-1]
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), body)


def call_text(text, open_paren):
    """The literals of the arguments of the call whose "(" is at open_paren, joined as the message
    reads, and the end of the call. Code between literals stands as a name ("N1")."""
    depth = 0
    k = open_paren
    pieces = []
    code = False
    while k < len(text):
        c = text[k]
        if text.startswith("//", k):
            k = text.find("\n", k)
            k = len(text) if k < 0 else k
            continue
        if text.startswith("/*", k):
            end = text.find("*/", k + 2)
            k = len(text) if end < 0 else end + 2
            continue
        prefix = re.match(r"(?:u8|[uUL])?(?=R?[\"'])", text[k:k + 3])
        start = k + (len(prefix.group(0)) if prefix else 0)
        end = literal_end(text, start) if prefix is not None and (k == 0 or not (text[k - 1].isalnum() or text[k - 1] == "_")) else None
        if end is not None and text[start] != "'":
            if code and pieces:
                pieces.append("N1")
            code = False
            pieces.append(decoded(text[start:end]))
            k = end
            continue
        if end is not None:  # a character literal
            code = True
            k = end
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return "".join(pieces), k + 1
        elif not c.isspace() and c not in "+,":
            code = True
        k += 1
    return "".join(pieces), len(text)


QUOTES = (("\u201c", "\u201d"), ("\u2018", "\u2019"), ('"', '"'), ("'", "'"))


def long_latin_run(text):
    """The first run of more than three Latin-letter words, as the sweep counts them; "" when none."""
    plain = []
    at = 0
    while at < len(text):
        for opening, closing in QUOTES:
            if text.startswith(opening, at):
                end = text.find(closing, at + len(opening))
                if end >= 0:
                    plain.append(" ")
                    at = end + len(closing)
                    break
        else:
            plain.append(text[at])
            at += 1
    plain = "".join(plain)

    def word_token(token):
        if "/" in token or "\\" in token or "@" in token:
            return False
        dot = token.find(".")
        if 0 <= dot < len(token) - 1 and token[dot + 1].isascii() and token[dot + 1].isalnum():
            return False
        return any(c.isascii() and c.isalpha() for c in token)

    for run in re.findall(r"[\x00-\x7f]+", plain):
        words = 0
        for token in re.split(r"[ \n\t]+", run):
            if not token or not word_token(token):
                continue
            for piece in re.split(r"[^A-Za-z0-9_'\-]", token):
                if any(c.isascii() and c.isalpha() for c in piece) and not re.search(r"[0-9_\-]", piece):
                    words += 1
        if words > 3:
            return run.strip()
    return ""


def english_in(source):
    """(line, text, run) for every failure call of `source` whose text holds an English run."""
    found = []
    for match in CALLEE.finditer(source):
        name = match.group(2)
        thrown = THROW.match(source, match.start()) is not None
        if not (thrown or is_failure_callee(name)):
            continue
        text, _ = call_text(source, match.end() - 1)
        run = long_latin_run(text)
        if run:
            found.append((source.count("\n", 0, match.start()) + 1, text, run))
    return found


def strip_comments(source):
    """The source with its comments blanked (lines kept), so that prose about a call is not read."""
    out = []
    k = 0
    while k < len(source):
        if source.startswith("//", k):
            end = source.find("\n", k)
            end = len(source) if end < 0 else end
            out.append(" " * (end - k))
            k = end
        elif source.startswith("/*", k):
            end = source.find("*/", k + 2)
            end = len(source) if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", source[k:end]))
            k = end
        elif source[k] in "\"'" or source.startswith('R"', k):
            end = literal_end(source, k) or k + 1
            out.append(source[k:end])
            k = end
        else:
            out.append(source[k])
            k += 1
    return "".join(out)


def check(root):
    problems = []
    for folder in SOURCES:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as handle:
                    source = strip_comments(handle.read())
                for line, text, run in english_in(source):
                    problems.append(f"{os.path.relpath(path, root)}:{line}: English in a failure's text: \"{run}\""
                                    f" (in \"{text[:120]}\")")
    return problems


def self_test():
    caught = [
        'throw Error("Column \'" + name + "\' not found in DataFrame.");',
        'throw std::runtime_error("something went wrong here");',
        'return error("Invalid operator. Please use >, <, >=, <=, !=, or =.");',
        'throw SqliteError::refusal("only one statement can be run");',
        'ui::dialogs().error("Error", "An error occurred while reading the file");',
        'throw TclError(\n    "the window does not exist any more");',
        'throw Error("Invalid method_name \'" + m + "\'. Only \'add\' or \'replace\' are accepted.");',
        'throw Error(R"(raw text that is plain English)");',
        'impl_->fail("cannot open the archive now");',
    ]
    passed = [
        'throw Error("列 \'" + name + "\' 不存在于表中");',
        'throw Error("读取文件 " + path + " 失败：" + cause);',
        'throw Error("API Key 不能为空");',
        'throw Error("无法打开 /usr/share/doc/some long path/file.txt");',
        'throw Error("模型服务的回答不是 UTF-8 文本");',
        'throw Error("找不到 veltora-io 的 libxlsxwriter 或 sqlite3");',
        'throw Error("值“one two three four five”不是数字");',
        'log("processing the next batch of rows now");',  # no failure call
        '// throw Error("a comment about some English words here");',
        'ui::dialogs().error("错误", "不是有效的 JSON（错误码 101）");',
    ]
    failed = False
    for text in caught:
        if not english_in(strip_comments(text)):
            print(f"self-test: not caught: {text}")
            failed = True
    for text in passed:
        if english_in(strip_comments(text)):
            print(f"self-test: refused: {text}")
            failed = True
    if not failed:
        print("self-test passed")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    problems = check(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
