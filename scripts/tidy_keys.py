#!/usr/bin/env python3
"""Writes, for each source file, the key under which scripts/tidy.sh remembers it as clean.

usage: tidy_keys.py BUILD_DIR ROOT OUT_DIR CLANG_TIDY FILE...

The key hashes what clang-tidy's result depends on: its version, .clang-tidy, tidy.sh, the file's
compile command and every file ninja recorded as included when it compiled it. Paths are written
relative to the checkout and the build folder, so that a fresh clone elsewhere finds the same keys.
Files without a valid dependency record get no key and are always checked.
"""
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def main():
    build, root, out_dir, clang_tidy = sys.argv[1:5]
    files = sys.argv[5:]
    build = os.path.abspath(build)
    root = os.path.abspath(root)

    def norm(text):
        return text.replace(build, "@BUILD@").replace(root, "@ROOT@")

    base = hashlib.sha256()
    try:
        version = subprocess.run([clang_tidy, "--version"], capture_output=True, text=True).stdout
    except OSError:
        return 0
    base.update(version.encode())
    for own in (".clang-tidy", "scripts/tidy.sh", "scripts/tidy_keys.py"):
        with open(os.path.join(root, own), "rb") as f:
            base.update(f.read())

    # Compile command and object of each own source (the first, as tidy.sh picks).
    commands = {}
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        rel = os.path.relpath(path, root)
        if rel in commands:
            continue
        command = entry.get("command") or " ".join(entry.get("arguments", []))
        args = shlex.split(command)
        obj = entry.get("output")
        if obj is None and "-o" in args:
            obj = args[args.index("-o") + 1]
        commands[rel] = (command, obj)

    # Ninja's record of what each object included when it was last compiled.
    deps = {}
    try:
        text = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True).stdout
    except OSError:
        text = ""
    current = None
    for line in text.splitlines():
        header = re.match(r"^(\S.*): #deps \d+, deps mtime \d+ \((\w+)\)$", line)
        if header:
            current = header.group(1) if header.group(2) == "VALID" else None
            if current:
                deps[current] = []
        elif current and line.startswith("    "):
            deps[current].append(line.strip())

    digests = {}

    def digest(path):
        full = os.path.normpath(os.path.join(build, path))
        if full not in digests:
            try:
                if full.startswith(root + os.sep) and not full.startswith(build + os.sep):
                    with open(full, "rb") as f:
                        digests[full] = hashlib.sha256(f.read()).hexdigest()
                else:
                    st = os.stat(full)
                    digests[full] = "%d %d" % (st.st_size, st.st_mtime_ns)
            except OSError:
                digests[full] = None
        return full, digests[full]

    for rel in files:
        command, obj = commands.get(rel, (None, None))
        if not command or obj not in deps:
            continue
        h = base.copy()
        h.update(norm(command).encode())
        ok = True
        for dep in deps[obj]:
            full, d = digest(dep)
            if d is None:
                ok = False
                break
            h.update(("\n" + norm(full) + " " + d).encode())
        if ok:
            with open(os.path.join(out_dir, rel.replace("/", "_")), "w") as f:
                f.write(h.hexdigest())
    return 0


if __name__ == "__main__":
    sys.exit(main())
