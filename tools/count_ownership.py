#!/usr/bin/env python3
"""Counts, per folder, what the ownership rule in README.md is about:

  objectref  fields held as engine::ObjectRef<T>
  rawptr     fields held as a raw pointer (T* name;)
  statics    mutable state outside any object: function-local statics and
             file/namespace-level variables that are neither const nor constexpr

A field is a declaration directly inside a class, struct or union body. The counter
reads braces, not C++, so it is a close count, meant for before/after comparison.

usage: tools/count_ownership.py [--list] [folder...]   (default: engine game)
"""
import os
import re
import sys

SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc")


def strip(text):
    """Comments and string/char literals removed, newlines kept (for line numbers)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


RAW_FIELD = re.compile(r"^(?:mutable\s+)?(?:const\s+)?[\w:]+(?:<[^;]*>)?\s*(?:const\s*)?\*\s*(?:const\s+)?\w+\s*(?:=\s*nullptr|\{\s*(?:nullptr)?\s*\})?$")
REF_FIELD = re.compile(r"^(?:mutable\s+)?(?:engine::)?ObjectRef<[^;]*>\s+\w+\s*(?:=.*|\{.*\})?$")
NON_VARIABLE = re.compile(r"^(using|typedef|template|extern|class|struct|union|enum|namespace|friend|return|static_assert|public|private|protected)\b")
IMMUTABLE = re.compile(r"\b(const|constexpr|constinit\s+const)\b")


def declarations(text):
    """(kind, scope, statement, line) for each ';'-ended statement. scope is
    'class', 'function' or 'namespace' (the innermost enclosing brace)."""
    stack = []  # 'class' | 'function' | 'namespace' | 'init'
    start, line = 0, 1
    stmt_line = 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        if c in "{};":
            piece = " ".join(text[start:i].split())
            if c == "{":
                head = piece
                if re.search(r"\bnamespace\b", head) or head.startswith('extern ""'):
                    kind = "namespace"
                elif re.search(r"\b(class|struct|union)\b", head) and "(" not in head and "=" not in head:
                    kind = "class"
                elif re.search(r"\benum\b", head):
                    kind = "init"
                elif head.endswith("=") or head.endswith(")") is False and re.search(r"[\w>\]]$", head) and "(" not in head:
                    kind = "init"  # brace initialiser: keep the statement going
                else:
                    kind = "function"
                stack.append((kind, piece if kind == "init" else None))
                if kind != "init":
                    start = i + 1
                    stmt_line = line
                continue
            if c == "}":
                kind, _ = stack.pop() if stack else ("namespace", None)
                if kind != "init":
                    start = i + 1
                    stmt_line = line
                continue
            # ';'
            if stack and stack[-1][0] == "init":
                continue
            scope = stack[-1][0] if stack else "namespace"
            # a function scope nested anywhere counts as function-local
            if any(k == "function" for k, _ in stack):
                scope = "function" if scope != "class" else "class"
            yield scope, piece, stmt_line
            start = i + 1
            stmt_line = line


def classify(scope, stmt):
    s = re.sub(r"\[\[[^\]]*\]\]\s*", "", stmt).strip()
    s = re.sub(r"^(inline|alignas\([^)]*\))\s+", "", s)
    if not s:
        return None
    if scope == "class":
        if s.startswith("static "):
            body = s[len("static "):]
            if IMMUTABLE.search(body.split("=")[0]) or "(" in body.split("=")[0]:
                return None
            return "statics"
        if REF_FIELD.match(s):
            return "objectref"
        # const char* fields point at literals, not at objects anyone owns
        if RAW_FIELD.match(s) and "(" not in s and not re.match(r"^(static\s+)?const\s+char\s*\*", s):
            return "rawptr"
        return None
    if scope == "function":
        if re.match(r"^(static|thread_local)\b", s) and not s.startswith("static_assert"):
            decl = s.split("=")[0]
            if IMMUTABLE.search(decl) or re.search(r"\)\s*$", decl) and "=" not in s:
                return None
            return "statics"
        return None
    # namespace scope: a variable is a declaration with no parameter list before '='
    if NON_VARIABLE.match(s) or s.startswith("static_assert"):
        return None
    decl = s.split("=")[0].split("{")[0]
    if "(" in decl or "operator" in decl:
        return None
    if IMMUTABLE.search(decl):
        return None
    if not re.search(r"\w[\s*&]+\w+(\[[^\]]*\])?\s*$", decl):
        return None
    return "statics"


def count_file(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip(f.read())
    # preprocessor lines carry no declarations of their own
    text = re.sub(r"(?m)^[ \t]*#.*$", "", text)
    found = []
    for scope, stmt, line in declarations(text):
        kind = classify(scope, stmt)
        if kind:
            found.append((kind, line, stmt))
    return found


def folder_of(path):
    parts = path.split(os.sep)
    return os.sep.join(parts[:2]) if len(parts) > 2 else parts[0]


def main(argv):
    listing = "--list" in argv
    roots = [a for a in argv if not a.startswith("--")] or ["engine", "game"]
    totals = {}
    for root in roots:
        for dirpath, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(dirpath, name)
                row = totals.setdefault(folder_of(path), {"objectref": 0, "rawptr": 0, "statics": 0})
                for kind, line, stmt in count_file(path):
                    row[kind] += 1
                    if listing:
                        print(f"{path}:{line}: {kind}: {stmt}")
    print(f"{'folder':28} {'objectref':>9} {'rawptr':>7} {'statics':>7}")
    sums = {"objectref": 0, "rawptr": 0, "statics": 0}
    for folder in sorted(totals):
        row = totals[folder]
        for k in sums:
            sums[k] += row[k]
        print(f"{folder:28} {row['objectref']:9} {row['rawptr']:7} {row['statics']:7}")
    print(f"{'total':28} {sums['objectref']:9} {sums['rawptr']:7} {sums['statics']:7}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
