#!/usr/bin/python3
"""The include layers of src/: which folder may include which, and, in every folder, no
include that runs back up between two modules of the folder. A module is a header with
its .cpp and its OS backends (history.h, history.cpp, history_posix.cpp and
history_win32.cpp are one); the files of a folder's subfolders (ui/gtk/, ui/win32/,
xlsx/inflate/) are modules of that folder, held to its rules. Prints what it finds;
exits 1 when an include runs the wrong way."""
import os
import re
import sys

# The arrows of the picture in docs/ARCHITECTURE.md: each folder and the folders it calls
# directly. A folder may include what its arrows reach, directly or through others.
ARROWS = {
    "base": set(),
    "serial": {"base"},
    "xlsx": {"base"},
    "hw": {"serial"},
    "program": {"xlsx"},
    "records": {"program", "serial"},
    "jobs": {"records", "program", "hw"},
    "ui": {"base"},
    "sim": {"program"},
    "cli": {"jobs"},
    "window": {"ui", "jobs"},
}


def reach(folder):
    seen, todo = set(), list(ARROWS[folder])
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(ARROWS[f])
    return seen


ALLOWED = {f: reach(f) for f in ARROWS}


def module(name):
    return re.sub(r"_(posix|win32|linux)$", "", os.path.splitext(name)[0])


def main(root):
    includes = {}
    for folder, _, files in os.walk(root):
        for f in files:
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, f)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            m = module(rel)
            found = re.findall(r'^#include "([a-z]+/[^"]+)"', open(path, encoding="utf-8").read(), re.M)
            includes.setdefault(m, set()).update(module(i) for i in found if module(i) != m)
    faults = []
    for m, incs in sorted(includes.items()):
        top = m.split("/")[0]
        for i in sorted(incs):
            other = i.split("/")[0]
            if other != top and top in ALLOWED and other not in ALLOWED[top]:
                faults.append(f"{m} includes {i}: {top}/ stands below {other}/")
    # A module that reaches, through its folder, back to itself.
    for start in sorted(includes):
        folder = start.split("/")[0]
        seen, todo = set(), [(start, [start])]
        while todo:
            at, path = todo.pop()
            for nxt in includes.get(at, ()):
                if nxt.split("/")[0] != folder:
                    continue
                if nxt == start:
                    faults.append("includes run back up: " + " -> ".join(path + [nxt]))
                    todo = []
                    break
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append((nxt, path + [nxt]))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
