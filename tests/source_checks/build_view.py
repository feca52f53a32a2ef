"""What a build folder made of the programs, read once for the checks that look at the build: the
compile commands of the programs' sources (compile_commands.json), the sources each object holds
(a unity batch holds several), and the objects and libraries on the programs' link lines (ninja).

A source of the programs is one of the product folders below; tests, fuzz targets and benchmarks
compile some of the same sources into objects of their own, which are no product objects.
"""

import json
import os
import re
import shlex
import subprocess

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PRODUCT_FOLDERS = ("core", "launcher", "workbench", "basicstats", "quality", "data")
# The folders of the build whose programs are the product's: the four programs and their helpers
# (bin/), the tools that build the programs' data (data/).
PROGRAM_FOLDERS = ("bin", "data")


def main(argv, usage, check_build, self_test):
    """The command line of a check of the build: BUILD_FOLDER, or --self-test BUILD_FOLDER."""
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) == 2:
        return check_build(argv[1])
    print(usage)
    return 2


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def output_of(entry):
    """The object an entry of compile_commands.json makes, relative to the build folder."""
    if entry.get("output"):
        return entry["output"]
    words = shlex.split(entry["command"])
    return words[words.index("-o") + 1]


def product_entries(build):
    """The entries of the product targets: those whose object lands in a product folder of the build
    (a fuzz target that compiles a source of the programs is no product target)."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    return [entry for entry in entries
            if output_of(entry).split("/")[0] in PRODUCT_FOLDERS and entry["file"].endswith((".cpp", ".cxx"))]


def flags_of(entry):
    """The compiler and its flags for the entry, without the file, the object and dependency files."""
    kept, skip = [], False
    for word in shlex.split(entry["command"]):
        if skip:
            skip = False
            continue
        if word in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if word in ("-MD", "-MMD") or word == entry["file"]:
            continue
        kept.append(word)
    return kept


def union_flags(entries):
    """One compile command's flags for every product source: the language flags of the first entry
    and the union of all the product targets' include folders and definitions (which do not clash),
    without warnings and forced includes."""
    seen, flags = set(), []
    for entry in entries:
        words = flags_of(entry)[1:]
        k = 0
        while k < len(words):
            word = words[k]
            pair = [word, words[k + 1]] if word in ("-isystem", "-I", "-D", "-include") and k + 1 < len(words) else [word]
            k += len(pair)
            key = " ".join(pair)
            if key in seen or word.startswith("-W") or word.startswith("-include"):
                continue
            seen.add(key)
            flags += pair
    return flags


UNITY_LINE = re.compile(r'^#include\s+"([^"]+)"', re.M)


def sources_of(entry):
    """The sources (relative to the checkout) an entry compiles: the file itself, or for a unity
    batch the files it includes."""
    path = entry["file"]
    if "/Unity/unity_" in path:
        with open(path, encoding="utf-8") as f:
            included = UNITY_LINE.findall(f.read())
    else:
        included = [path]
    return [os.path.relpath(os.path.realpath(p), TOP) for p in included]


def link_lines(build):
    """{program: [word, ...]} for every program of the build's program folders (its last command)."""
    targets = run(["ninja", "-C", build, "-t", "targets", "all"], check=True).stdout
    programs = [line.split(":")[0] for line in targets.splitlines()
                if "EXECUTABLE_LINKER" in line and line.split(":")[0].split("/")[0] in PROGRAM_FOLDERS]
    lines = {}
    for program in programs:
        commands = run(["ninja", "-C", build, "-t", "commands", program], check=True).stdout.splitlines()
        if commands:
            lines[program] = shlex.split(commands[-1])
    return lines


def program_objects(build, entries=None, lines=None):
    """{object (relative to the build folder): [its sources]} for every product object on a program's
    link line: the program's own objects and every object of each product archive it links."""
    entries = product_entries(build) if entries is None else entries
    lines = link_lines(build) if lines is None else lines
    by_output = {output_of(e): e for e in entries}
    objects = {}
    for words in lines.values():
        for word in words:
            if os.path.isabs(word):
                continue
            if word.endswith(".o") and word in by_output:
                objects[word] = sources_of(by_output[word])
            elif word.endswith(".a"):
                # The archive folder/libNAME.a holds the objects of folder/CMakeFiles/NAME.dir/.
                name = os.path.basename(word)[3:-2]
                prefix = os.path.join(os.path.dirname(word), "CMakeFiles", name + ".dir") + "/"
                for output, entry in by_output.items():
                    if output.startswith(prefix):
                        objects[output] = sources_of(entry)
    return objects
