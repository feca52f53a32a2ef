#!/usr/bin/env python3
"""What a box or a log line says of a failure is Chinese: the rule by which a text holds English,
the one the screen sweep applies to what a box shows (tests/support/failure_texts.cpp,
longLatinRun): a run of more than three English words, where file names, paths, addresses, names
with a digit, "-" or "_", quoted values and runs of single letters ("a, b, c, d", names of columns)
do not count. compiler_view_check.py applies it to every text of a box, a failure or a console line
of the programs, as the compiler reads their sources.

    english_errors_check.py --self-test  feeds the rule texts it must catch and pass
"""

import re
import sys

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
        longer_than_a_letter = False  # a run of single letters ("a, b, c, d") names columns or variables
        for token in re.split(r"[ \n\t]+", run):
            if not token or not word_token(token):
                continue
            for piece in re.split(r"[^A-Za-z0-9_'\-]", token):
                if any(c.isascii() and c.isalpha() for c in piece) and not re.search(r"[0-9_\-]", piece):
                    words += 1
                    longer_than_a_letter = longer_than_a_letter or len(piece) > 1
        if words > 3 and longer_than_a_letter:
            return run.strip()
    return ""


def self_test():
    caught = [
        "Column 'N1' not found in DataFrame.",
        "something went wrong here",
        "Invalid operator. Please use >, <, >=, <=, !=, or =.",
        "only one statement can be run",
        "An error occurred while reading the file",
        "读取失败：No space left on device",
        "Invalid method_name 'N1'. Only 'add' or 'replace' are accepted.",
        "写入失败：I am a file",
    ]
    passed = [
        "列 'N1' 不存在于表中",
        "读取文件 N1 失败：N1",
        "API Key 不能为空",
        "无法打开 /usr/share/doc/some long path/file.txt",
        "模型服务的回答不是 UTF-8 文本",
        "找不到 veltora-io 的 libxlsxwriter 或 sqlite3",
        "值“one two three four five”不是数字",
        "不是有效的 JSON（错误码 101）",
        "输入必须是一个包含a, b, c, d四列的DataFrame",
    ]
    failed = False
    for text in caught:
        if not long_latin_run(text):
            print(f"self-test: not caught: {text}")
            failed = True
    for text in passed:
        if long_latin_run(text):
            print(f"self-test: refused: {text}")
            failed = True
    if not failed:
        print(f"self-test passed: {len(caught)} English texts caught, {len(passed)} texts passed")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
