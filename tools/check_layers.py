#!/usr/bin/env python3
"""Fails on an #include between folders that tools/layers.txt does not allow.

usage: check_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
Prints one line per forbidden include, "path:line: A may not include B (...)", and exits 1.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXT = ('.h', '.hpp', '.cpp', '.cc', '.inl')


def folder_of(path):
    """The layer a repository path belongs to: engine/X and game/X by subfolder,
    game/main.cpp as game/main, anything else by its top folder."""
    parts = path.split('/')
    if parts[0] in ('engine', 'game'):
        if len(parts) > 2:
            return parts[0] + '/' + parts[1]
        return parts[0] + '/main'
    return parts[0]


def read_layers(path):
    """layers.txt: 'FOLDER: ALLOWED ...' lines ('*' allows everything) and
    'except SOURCE -> HEADER' lines for single includes still to be moved.
    Returns (allowed dict, exceptions set, errors)."""
    allowed, exceptions, errors = {}, set(), []
    with open(path, encoding='utf-8') as f:
        for n, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            if line.startswith('except '):
                pair = [x.strip() for x in line[len('except '):].split('->')]
                if len(pair) != 2 or not all(pair):
                    errors.append(f'{path}:{n}: expected "except SOURCE -> HEADER"')
                else:
                    exceptions.add(tuple(pair))
                continue
            if ':' not in line:
                errors.append(f'{path}:{n}: expected "FOLDER: ALLOWED ..."')
                continue
            name, rest = line.split(':', 1)
            name = name.strip()
            if name in allowed:
                errors.append(f'{path}:{n}: {name} listed twice')
            allowed[name] = set(rest.split())
    for name, deps in allowed.items():
        for d in deps:
            if d != '*' and d not in allowed:
                errors.append(f'{path}: {name} allows {d}, which is not listed')
    return allowed, exceptions, errors


def find_cycle(allowed):
    """A cycle among the allowed edges, or None: the data itself must be a stack."""
    state = {}
    stack = []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for d in sorted(allowed.get(n, ())):
            if d == '*' or d == n:
                continue
            if state.get(d) == 1:
                return stack[stack.index(d):] + [d]
            if d not in state:
                c = visit(d)
                if c:
                    return c
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(allowed):
        if n not in state:
            c = visit(n)
            if c:
                return c
    return None


def resolve(root, src, inc):
    """Repository path of a quoted include, or None for a third-party header."""
    if os.path.isfile(os.path.join(root, inc)):
        return os.path.normpath(inc)
    local = os.path.normpath(os.path.join(os.path.dirname(src), inc))
    if os.path.isfile(os.path.join(root, local)):
        return local
    return None


def check(root, allowed, exceptions):
    problems, used = [], set()
    for top in sorted(allowed_tops(allowed)):
        base = os.path.join(root, top)
        for d, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                src = os.path.relpath(os.path.join(d, name), root)
                a = folder_of(src)
                with open(os.path.join(root, src), encoding='utf-8', errors='replace') as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, src, m.group(1))
                        if target is None:
                            continue
                        b = folder_of(target)
                        if a == b:
                            continue
                        if (src, target) in exceptions:
                            used.add((src, target))
                            continue
                        deps = allowed.get(a)
                        if deps is None:
                            problems.append(f'{src}:{n}: folder {a} is not in layers.txt')
                        elif '*' not in deps and b not in deps:
                            problems.append(f'{src}:{n}: {a} may not include {b} ("{m.group(1)}")')
    for src, target in sorted(exceptions - used):
        problems.append(f'layers.txt: "except {src} -> {target}" matches no include; drop it')
    return problems


def allowed_tops(allowed):
    tops = {name.split('/')[0] for name in allowed}
    return [t for t in tops if t]


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    root = argv[1] if len(argv) > 1 else os.path.dirname(here)
    layers = os.path.join(root, 'tools', 'layers.txt')
    allowed, exceptions, errors = read_layers(layers)
    cycle = find_cycle(allowed)
    if cycle:
        errors.append(f'{layers}: the allowed edges form a cycle: {" -> ".join(cycle)}')
    errors += check(root, allowed, exceptions)
    for e in errors:
        print(e)
    if errors:
        print(f'LAYERS: {len(errors)} problem(s); allowed edges are in tools/layers.txt')
        return 1
    print('LAYERS: every include follows tools/layers.txt')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
