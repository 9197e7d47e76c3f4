#!/usr/bin/env python3
"""Checks that every #include between the source folders points down the layers.

text <- pattern <- engine; fileutil, lists and platform below engine; ui, app and cli on
top, app above ui. A folder may include its own headers and those of the folders below it,
nothing above or beside it; the core folders include no Qt header. Prints each offending
line as path:line: text and exits 1 when there is one.

  check_layers.py ROOT     check the tree at ROOT
  check_layers.py --self-test
                           check that the rules catch what they must, on trees of its own
"""
import os
import re
import sys
import tempfile

CORE = {"text", "pattern", "platform", "fileutil", "lists", "engine"}

# What each folder may include besides itself.
BELOW = {
    "text": set(),
    "pattern": {"text"},
    "platform": {"text"},
    "fileutil": {"platform", "text"},
    "lists": {"fileutil", "platform", "text"},
    "engine": {"pattern", "fileutil", "lists", "platform", "text"},
    "ui": set(CORE),
    "app": set(CORE) | {"ui"},
    "cli": set(CORE),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".inc")


def problems_in(root):
    found = []
    for folder in sorted(BELOW):
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        bracket, target = m.groups()
                        where = "%s:%d: %s" % (os.path.relpath(path, root), number, line.strip())
                        if bracket == "<":
                            if folder in CORE and re.match(r"Q[A-Za-z]*(/|$)", target):
                                found.append(where + "  (Qt in the core)")
                            continue
                        first = target.split("/", 1)[0]
                        if "/" not in target or first not in BELOW or first == folder:
                            continue
                        if first not in BELOW[folder]:
                            found.append(where + "  (%s may not include %s)" % (folder, first))
    return found


def self_test():
    cases = [
        # (file, contents, caught)
        ("lists/a.cpp", '#include "ui/tarnel_dlg.h"\n', True),
        ("ui/a.cpp", '#include "app/tarnel_app.h"\n', True),
        ("text/a.h", '  #  include "pattern/x.h"\n', True),
        ("engine/a.cpp", "#include <QString>\n", True),
        ("cli/a.cpp", '#include "ui/x.h"\n', True),
        ("app/a.cpp", '#include "ui/tarnel_dlg.h"\n#include "engine/x.h"\n', False),
        ("ui/a.cpp", '#include "engine/run_host.h"\n#include <QDialog>\n#include "generated/version.h"\n', False),
        ("text/a.cpp", '#include "text/code_pairs.inc"\n#include <string>\n', False),
    ]
    failures = 0
    for path, text, caught in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(path)))
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
            got = bool(problems_in(root))
            if got != caught:
                failures += 1
                print("%s with %r: %s" % (path, text, "missed" if caught else "refused wrongly"))
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = problems_in(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
