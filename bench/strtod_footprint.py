#!/usr/bin/env python3
"""Prints the chip-side figures of zmt_strtod from the cross build: the object's size (code and
tables), each function's stack frame, the deepest static call chain from zmt_strtod, and what the
image's map links for strtod.

Usage: bench/strtod_footprint.py [BUILD_DIR]   (default: build; needs the firmware cross build)

The object is compiled once more with the cross build's own command line for zmt_strtod.cpp, plus
-fcallgraph-info=su, so the call graph and the frames are those of the delivered code. Library
routines at the leaves (64-bit shifts, memset, __errno) are listed but not counted: their frames
belong to the measured maximum depth in the simulator.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

SOURCE = "zmt_strtod.cpp"
# Archive members that would mean the C library's own conversion or its big-number work space.
LIBRARY_CONVERSION = re.compile(r"lib_a-(strtod|mprec|gdtoa[a-z-]*|dtoa)\.o")


def compile_with_call_graph(firmware_build, out_dir):
    with open(os.path.join(firmware_build, "compile_commands.json")) as f:
        entry = next(e for e in json.load(f) if e["file"].endswith("/" + SOURCE))
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    # The delivered object's code is that of a compile without the link-time optimiser's form.
    args = [a for a in args if a not in ("-flto", "-ffat-lto-objects")]
    out = args.index("-o")
    obj = os.path.join(out_dir, "zmt_strtod.o")
    args[out + 1] = obj
    args += ["-fstack-usage", "-fcallgraph-info=su"]
    subprocess.run(args, cwd=entry["directory"], check=True)
    return obj, os.path.join(out_dir, "zmt_strtod.ci")


def print_size(obj):
    sections = subprocess.run(["arm-none-eabi-size", "-A", obj], capture_output=True, text=True, check=True)
    code = tables = 0
    for line in sections.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[1].isdigit():
            if parts[0].startswith(".text"):
                code += int(parts[1])
            elif parts[0].startswith(".rodata"):
                tables += int(parts[1])
            elif parts[0].startswith((".data", ".bss")) and int(parts[1]) != 0:
                print(f"  static data: {parts[0]} {parts[1]} bytes")
    total = subprocess.run(["arm-none-eabi-size", obj], capture_output=True, text=True, check=True)
    print(total.stdout.rstrip())
    print(f"code {code} bytes, constant tables and strings {tables} bytes, together {code + tables} bytes")


def parse_call_graph(path):
    frames, names, calls = {}, {}, {}
    node = re.compile(r'node: \{ title: "([^"]+)" label: "([^"\\]+)(?:\\n[^"]*?)?(?:\\n(\d+) bytes \(static\))?"')
    edge = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
    with open(path) as f:
        for line in f:
            m = node.match(line)
            if m:
                names[m.group(1)] = m.group(2)
                if m.group(3) is not None:
                    frames[m.group(1)] = int(m.group(3))
                continue
            m = edge.match(line)
            if m:
                calls.setdefault(m.group(1), []).append(m.group(2))
    return frames, names, calls


def deepest(title, frames, calls):
    """(bytes, chain) of the deepest path from title over functions with a known frame."""
    best = (0, [])
    for callee in set(calls.get(title, [])):
        if callee in frames:
            best = max(best, deepest(callee, frames, calls))
    return frames[title] + best[0], [title] + best[1]


def print_stack(ci):
    frames, names, calls = parse_call_graph(ci)
    print("stack frames (-fstack-usage):")
    for title, size in sorted(frames.items(), key=lambda kv: -kv[1]):
        print(f"  {size:4d}  {names[title]}")
    total, chain = deepest("zmt_strtod", frames, calls)
    print(f"deepest static chain from zmt_strtod: {total} bytes")
    for title in chain:
        print(f"  {frames[title]:4d}  {names[title]}")
    leaves = sorted({c for cs in calls.values() for c in cs if c not in frames})
    print("  plus the frames of library routines called at the leaves: " + ", ".join(leaves))


def print_map(firmware_build):
    path = os.path.join(firmware_build, "mulcon.map")
    if not os.path.exists(path):
        print("mulcon.map: not built")
        return
    with open(path) as f:
        text = f.read()
    members = sorted(set(LIBRARY_CONVERSION.findall(text)))
    strtod = re.search(r"^\s+(0x[0-9a-f]+)\s+strtod$", text, re.M)
    print("mulcon.map: C-library conversion members linked: " + (", ".join(members) if members else "none"))
    print("mulcon.map: strtod at " + (strtod.group(1) if strtod else "(not linked)"))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    firmware_build = os.path.join(build, "firmware")
    with tempfile.TemporaryDirectory() as out_dir:
        obj, ci = compile_with_call_graph(firmware_build, out_dir)
        print_size(obj)
        print_stack(ci)
    print_map(firmware_build)


if __name__ == "__main__":
    main()
