#!/usr/bin/env python3
"""The stack check (scripts/stack_bound.py) on a fixture program built here with the cross
compiler: the bound is the deepest chain's frames plus the preempting handler and its exception
frame, a variadic function's saved argument registers count, the run-time library's division is
read from its machine code, and recursion or an unresolved indirect call fails naming it."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "scripts", "stack_bound.py")
FIXTURE = os.path.join(HERE, "stack_fixture", "fixture.cpp")
FLAGS = ["-mcpu=cortex-m0plus", "-mthumb", "-Os", "-ffunction-sections", "-fno-exceptions", "-fno-rtti"]
EXCEPTION_FRAME = 36


def build(directory, *defines):
    obj = os.path.join(directory, "fixture.o")
    elf = os.path.join(directory, "fixture.elf")
    subprocess.run(["arm-none-eabi-g++", *FLAGS, *defines, "-fstack-usage", "-fcallgraph-info=su", "-nostdlib",
                    "-c", FIXTURE, "-o", obj], check=True)
    subprocess.run(["arm-none-eabi-g++", *FLAGS, "-nostdlib", "-Wl,-e,reset", obj, "-lgcc", "-o", elf], check=True)
    return elf, os.path.join(directory, "fixture.ci")


def check(elf, ci, *options):
    return subprocess.run([sys.executable, TOOL, "--image", elf, "--ci", ci, "--exception", "15:1", *options],
                          capture_output=True, text=True)


def compiler_frames(ci):
    with open(ci) as f:
        return {m.group(1).rsplit(":", 1)[-1]: int(m.group(2))
                for m in re.finditer(r'title: "([^"]+)" label: "[^"]*\\n(\d+) bytes \(static\)', f.read())}


def path_frames(line):
    return [(name, int(frame)) for name, frame in re.findall(r"(\S+)\((\d+)\)", line)]


class StackBoundTool(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_bound_is_the_deepest_chain_plus_the_preempting_handler(self):
        elf, ci = build(self.dir.name)
        result = check(elf, ci)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        bound = int(lines[0].split()[1])
        thread = next(line for line in lines if line.startswith("thread "))
        tick = next(line for line in lines if line.startswith("exception 15 "))
        from_code = next(line for line in lines if line.startswith("from machine code:")).split()[3:]

        chain = path_frames(thread)
        self.assertEqual([name for name, _ in chain[:4]], ["reset", "run", "sum", "leaf"])
        self.assertEqual(len(chain), 5)
        self.assertIn(chain[4][0], from_code, "leaf's division is the library's, read from its machine code")
        self.assertGreater(chain[4][1], 0)

        frames = compiler_frames(ci)
        for name, frame in chain[:4]:
            # GCC's figure for a variadic function leaves out the four argument registers it saves.
            self.assertEqual(frame, frames[name] + (16 if name == "sum" else 0), name)
        self.assertEqual(int(thread.split()[1]), sum(frame for _, frame in chain))
        self.assertEqual(bound, int(thread.split()[1]) + EXCEPTION_FRAME + frames["tick"])
        self.assertIn(f"{EXCEPTION_FRAME} + {frames['tick']} tick", tick)

    def test_recursion_fails_naming_the_cycle(self):
        elf, ci = build(self.dir.name, "-DRECURSION")
        result = check(elf, ci)
        self.assertEqual(result.returncode, 1)
        self.assertIn("recursion: down > down", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_indirect_call_fails_unless_its_targets_are_given(self):
        elf, ci = build(self.dir.name, "-DINDIRECT")
        result = check(elf, ci)
        self.assertEqual(result.returncode, 1)
        self.assertIn("run: an unresolved indirect call (in fixture.cpp)", result.stderr)

        resolved = check(elf, ci, "--indirect", "fixture.cpp=sum")
        self.assertEqual(resolved.returncode, 0, resolved.stderr)
        thread = next(line for line in resolved.stdout.splitlines() if line.startswith("thread "))
        self.assertEqual([name for name, _ in path_frames(thread)[:4]], ["reset", "run", "sum", "leaf"])

        missing = check(elf, ci, "--indirect", "fixture.cpp=no_such_function")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("no_such_function", missing.stderr)


if __name__ == "__main__":
    unittest.main()
