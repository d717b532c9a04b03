#!/usr/bin/env python3
"""Checks that the installed headers of the C++ layer read as its interface:
no function body over 5 lines outside templates, and no constexpr table over
1 KB.  The headers are read by clang's AST (clang++ -ast-dump=json), and the
tables measured by the compiler (sizeof, on this machine).

  .ci/check_layer_headers.py INCLUDE_DIR [--cxx clang++] [--size-cxx g++]

INCLUDE_DIR is an installed include folder (zorid3tag.hpp, zorid3/*.hpp,
zorid3tag.h and zorid3tag_version.h).  Exits 1 and lists what is over.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

MAX_BODY_LINES = 5
MAX_TABLE_BYTES = 1024
FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl"}
SCOPES = {"NamespaceDecl", "CXXRecordDecl", "LinkageSpecDecl"}


def objects(text):
    """The JSON objects clang prints, one after another."""
    dec = json.JSONDecoder()
    at = 0
    while True:
        at = text.find("{", at)
        if at < 0:
            return
        obj, at = dec.raw_decode(text, at)
        yield obj


class Walk:
    def __init__(self, headers):
        self.headers = headers  # real path -> text
        self.file = None
        self.bodies, self.tables = [], []

    def locate(self, loc):
        """Follows the file clang names only where it changes."""
        for key in ("spellingLoc", "expansionLoc"):
            if key in loc:
                self.locate(loc[key])
        if "file" in loc:
            self.file = os.path.realpath(loc["file"])

    def track(self, node):
        for key in ("loc", "range"):
            v = node.get(key)
            if isinstance(v, dict):
                if key == "range":
                    for end in ("begin", "end"):
                        if end in v:
                            self.locate(v[end])
                else:
                    self.locate(v)

    def line_of(self, path, offset):
        return self.headers[path].count("\n", 0, offset) + 1

    def visit(self, node, scope, templated):
        self.track(node)
        kind = node.get("kind")
        here = self.file
        name = node.get("name")
        if kind in ("FunctionTemplateDecl", "ClassTemplateDecl", "ClassTemplatePartialSpecializationDecl"):
            templated = True
        if kind in FUNCTIONS and not templated and not node.get("isImplicit") and here in self.headers:
            for child in node.get("inner", []):
                if child.get("kind") == "CompoundStmt":
                    r = child["range"]
                    a, b = r["begin"]["offset"], r["end"]["offset"]
                    first, last = self.line_of(here, a), self.line_of(here, b)
                    text = self.headers[here]
                    # The lines the body's code stands on: those of its
                    # braces count when code shares them.
                    lines = last - first + 1
                    if last > first:
                        if not text[a + 1:text.find("\n", a)].strip():
                            lines -= 1
                        if not text[text.rfind("\n", 0, b) + 1:b].strip():
                            lines -= 1
                    lines = max(lines, 1)
                    if lines > MAX_BODY_LINES:
                        self.bodies.append(f"{os.path.basename(here)}:{first}: {'::'.join(scope + [name or '?'])}: "
                                           f"a body of {lines} lines")
            return  # nothing inside a function body is the interface
        if kind == "VarDecl" and node.get("constexpr") and not templated and here in self.headers and name:
            self.tables.append(("::".join(scope + [name]), f"{os.path.basename(here)}:{node['loc'].get('line', '?')}"))
        inner_scope = scope + [name] if kind in SCOPES and name else scope
        for child in node.get("inner", []):
            if kind in SCOPES or kind in ("FunctionTemplateDecl", "ClassTemplateDecl", "TranslationUnitDecl") or \
               kind in FUNCTIONS:
                self.visit(child, inner_scope, templated)
            else:
                self.track(child)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("include")
    ap.add_argument("--cxx", default="clang++")
    ap.add_argument("--size-cxx", default="g++", help="measures the tables (g++: -fno-access-control)")
    args = ap.parse_args()
    inc = os.path.realpath(args.include)
    names = ["zorid3tag.hpp"] + sorted("zorid3/" + f for f in os.listdir(os.path.join(inc, "zorid3")) if f.endswith(".hpp"))
    headers = {os.path.realpath(os.path.join(inc, n)): open(os.path.join(inc, n), encoding="utf-8").read() for n in names}
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "all.cpp")
        with open(src, "w") as f:
            f.writelines(f"#include <{n}>\n" for n in names)
        proc = subprocess.run([args.cxx, "-std=c++17", "-fsyntax-only", "-Xclang", "-ast-dump=json", "-Xclang",
                               "-ast-dump-filter=zorid3", f"-I{inc}", src], capture_output=True, text=True)
        if proc.returncode != 0:
            sys.exit(f"check_layer_headers: the headers do not compile:\n{proc.stderr}")
        walk = Walk(headers)
        seen = set()
        for obj in objects(proc.stdout):
            walk.file = None
            walk.visit(obj, [], False)
        # Each table's size, by the compiler.
        tables = [(n, where) for n, where in walk.tables if not (n in seen or seen.add(n))]
        check = os.path.join(work, "sizes.cpp")
        with open(check, "w") as f:
            f.writelines(f"#include <{n}>\n" for n in names)
            for n, where in tables:
                f.write(f'static_assert(sizeof({n}) <= {MAX_TABLE_BYTES}, "{where}: {n} is over {MAX_TABLE_BYTES} bytes");\n')
        # Private tables count too: measured without access control.
        proc = subprocess.run([args.size_cxx, "-std=c++17", "-fsyntax-only", "-fno-access-control", f"-I{inc}", check],
                              capture_output=True, text=True)
    over = walk.bodies + [l.split("static assertion failed: ", 1)[1] for l in proc.stderr.splitlines()
                          if "static assertion failed: " in l]
    if proc.returncode != 0 and not over:
        sys.exit(f"check_layer_headers: the sizes do not compile:\n{proc.stderr}")
    for line in over:
        print(line)
    print(f"check_layer_headers: {len(names)} headers, {len(tables)} constexpr names: "
          + (f"{len(over)} over" if over else f"no body over {MAX_BODY_LINES} lines outside templates, "
             f"no table over {MAX_TABLE_BYTES} bytes"))
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
