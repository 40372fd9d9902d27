#!/usr/bin/env python3
"""Worst-case stack depth of a linked QT21H6 image, from the compiler's own data.

Frames and call edges come from GCC's -fstack-usage / -fcallgraph-info=su output (.ci files, which
carry both) for the code the compiler produced; with link-time optimisation they are the files the
link's ltrans stage writes. Functions the compiler described nothing for (the C library and the
compiler's run-time routines, linked precompiled) are read from the image's machine code: the bytes
each push and sub sp take, and the calls it makes. The machine code of every function also adds the
calls it makes that the compiler's graph does not list (inline assembly, naked functions), so no
call in the shipped code escapes the graph.

The bound is the deepest path from the reset vector plus, for each exception that can preempt it,
the exception frame and that handler's own deepest path; exceptions of distinct priorities nest.
Recursion, an unbounded dynamic frame, an indirect call without a declared set of targets (or one
in the machine code that the compiler did not list), a call to an address no function symbol
covers, or an instruction that moves the stack pointer by an unknown amount in code the compiler
did not describe fails the check, naming the function. A computed jump through a table whose
first entry lies inside the function is taken for a switch, and bx for a return.

Usage: stack_bound.py --image IMAGE.elf --ci FILE... [--indirect SOURCE=TARGET,...]
                      [--exception WORD:PRIORITY ...] [--output REPORT]
  --indirect  the functions an indirect call written in SOURCE (a file name) may reach; a target
              beginning with '.' stands for every function address stored in that image section.
  --exception vector word of an exception that can be taken, and its priority (lower preempts).
The report's first line is "bound N"; the exit status is 1 when the check fails.
"""
import argparse
import os
import re
import subprocess
import sys
from collections import defaultdict

TOOLS_PREFIX = "arm-none-eabi-"
# Hardware stacking on exception entry: eight words, plus one word when the stack pointer is
# realigned to 8 bytes.
EXCEPTION_FRAME = 8 * 4 + 4
RESET_WORD = 1


class CheckError(Exception):
    pass


def run_tool(name, *args):
    return subprocess.run([TOOLS_PREFIX + name, *args], capture_output=True, text=True, check=True).stdout


# ---- The image ---------------------------------------------------------------------------------


class Image:
    """Function symbols, sections and machine code of the linked image."""

    def __init__(self, path):
        self.path = path
        self.names_at = defaultdict(list)  # address -> symbol names (aliases share one address)
        self.size_at = {}
        self.addresses_of = defaultdict(set)  # raw or demangled base name -> addresses
        symbols = []
        for line in run_tool("readelf", "-sW", path).splitlines():
            fields = line.split()
            # Num: Value Size Type Bind Vis Ndx Name
            if len(fields) == 8 and fields[3] == "FUNC" and fields[6] != "UND":
                symbols.append((int(fields[1], 16) & ~1, int(fields[2], 0), fields[7]))
        plain = run_tool("c++filt", *[name for _, _, name in symbols]).splitlines() if symbols else []
        for (address, size, name), pretty in zip(symbols, plain):
            self.names_at[address].append(name)
            self.size_at[address] = max(self.size_at.get(address, 0), size)
            self.addresses_of[name].add(address)
            self.addresses_of[pretty.split("(")[0]].add(address)
        # Functions with no recorded size (assembly, naked ones) reach up to the next one.
        starts = sorted(self.size_at)
        for start, following in zip(starts, starts[1:] + [None]):
            if self.size_at[start] == 0 and following is not None:
                self.size_at[start] = following - start
        self.sections = self._read_sections()

    def name(self, address):
        names = self.names_at.get(address, [])
        return min(names, key=len) if names else f"0x{address:x}"

    def function_containing(self, address):
        for start, size in self.size_at.items():
            if start <= address < start + max(size, 1):
                return start
        return None

    def _read_sections(self):
        """Loaded sections with contents: name -> (address, file offset, size)."""
        sections = {}
        for line in run_tool("readelf", "-SW", self.path).splitlines():
            if "]" not in line:
                continue
            fields = line.split("]", 1)[1].split()
            # Name Type Addr Off Size ES Flg Lk Inf Al; Flg may be empty
            if len(fields) == 10 and "A" in fields[6] and fields[1] != "NOBITS" and int(fields[4], 16):
                sections[fields[0]] = (int(fields[2], 16), int(fields[3], 16), int(fields[4], 16))
        return sections

    def words(self, section):
        """The 32-bit words stored in a section (none when the image lacks it)."""
        if section not in self.sections:
            return []
        address, _, size = self.sections[section]
        return [self.word(address + i) for i in range(0, size - 3, 4)]

    def word(self, address):
        """The 32-bit word the image holds at a flash or RAM address, None outside its sections."""
        for start, offset, size in self.sections.values():
            if start <= address and address + 4 <= start + size:
                with open(self.path, "rb") as f:
                    f.seek(offset + address - start)
                    return int.from_bytes(f.read(4), "little")
        return None

    def vector(self, word):
        start = self.sections[".interrupts"][0] if ".interrupts" in self.sections else 0
        table = self.words(".interrupts") or self.words(".isr_vector")
        if word >= len(table):
            raise CheckError(f"vector word {word} is not in the image's vector table at 0x{start:x}")
        return table[word] & ~1

    def disassembly(self):
        """address -> list of (instruction address, mnemonic, operands) per function symbol."""
        code = defaultdict(list)
        current = None
        for line in run_tool("objdump", "-d", "--no-show-raw-insn", self.path).splitlines():
            m = re.match(r"([0-9a-f]+) <(.+)>:$", line)
            if m:
                current = int(m.group(1), 16)
                continue
            m = re.match(r"\s+([0-9a-f]+):\s+(\S+)\s*([^@;]*)(?:@ \(([0-9a-f]+))?", line)
            if m and current is not None:
                literal = int(m.group(4), 16) if m.group(4) else None
                code[current].append((int(m.group(1), 16), m.group(2), m.group(3).strip(), literal))
        return code


# ---- Machine code ------------------------------------------------------------------------------


class MachineFacts:
    """What a function's Thumb code shows: bytes it pushes or subtracts from sp, direct calls and
    branches out of its body, indirect calls, and stack-pointer writes of unknown size."""

    def __init__(self):
        self.frame = 0
        self.calls = set()
        self.indirect = []
        self.unknown_sp = []


def read_machine_code(image, start, size, instructions):
    facts = MachineFacts()
    end = start + max(size, 2)
    tables = {}  # register -> address of a table of code addresses it was loaded from
    for address, mnemonic, operands, literal in instructions:
        ops = operands.replace(" ", "")
        if mnemonic == "push":
            facts.frame += 4 * len(ops.strip("{}").split(","))
        elif mnemonic in ("sub", "subs") and re.fullmatch(r"sp,(sp,)?#\d+", ops):
            facts.frame += int(ops.split("#")[1])
        elif re.match(r"(mov|add|sub)s?$", mnemonic) and ops.startswith("sp,") and "#" not in ops:
            facts.unknown_sp.append(address)
        elif mnemonic == "bl":
            facts.calls.add(int(ops.split("<")[0], 16))
        elif mnemonic == "blx":
            facts.indirect.append(address)
        elif mnemonic == "ldr" and literal is not None:
            tables[ops.split(",")[0]] = image.word(literal)
        elif mnemonic == "ldr" and re.fullmatch(r"r\d,\[r\d,r\d\]", ops) and ops[4:6] in tables:
            tables[ops[:2]] = tables[ops[4:6]]
        elif mnemonic in ("mov", "add") and ops.startswith("pc,"):
            # A switch: a jump through a table of addresses inside the function.
            if not jump_table_inside(image, tables.get(ops[3:5]), start, end):
                facts.indirect.append(address)
        elif re.fullmatch(r"b(eq|ne|cs|cc|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|hs|lo)?(\.n|\.w)?", mnemonic):
            target = int(ops.split("<")[0], 16)
            if not start <= target < end:
                facts.calls.add(target)  # a tail call: counted as if made from inside the frame
    return facts


def jump_table_inside(image, table, start, end):
    if table is None:
        return False
    entry = image.word(table)
    return entry is not None and start <= (entry & ~1) < end


# ---- The compiler's data -----------------------------------------------------------------------


class CompilerNode:
    def __init__(self):
        self.frame = 0
        self.dynamic = False
        self.callees = set()
        self.indirect_sources = set()  # file names of the indirect calls it makes


def read_call_graphs(paths):
    """Function name -> CompilerNode from .ci files; a name defined in several units (file-local
    functions of the same name) keeps the largest frame and every edge."""
    nodes = defaultdict(CompilerNode)
    defined = set()
    files = []
    for path in paths:
        if os.path.isdir(path):
            files += sorted(os.path.join(d, f) for d, _, names in os.walk(path) for f in names if f.endswith(".ci"))
        else:
            files.append(path)
    for path in files:
        with open(path) as f:
            text = f.read()
        for m in re.finditer(r'node: \{ title: "([^"]+)" label: "([^"]*)"', text):
            frame = re.search(r"\\n(\d+) bytes \(([a-z,]+)\)", m.group(2))
            if frame is None:
                continue  # a callee's placeholder, not a definition
            node = nodes[plain_name(m.group(1))]
            node.frame = max(node.frame, int(frame.group(1)))
            node.dynamic |= frame.group(2) == "dynamic"
            defined.add(plain_name(m.group(1)))
        for m in re.finditer(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"(?: label: "([^"]*)")?', text):
            source = nodes[plain_name(m.group(1))]
            if m.group(2) == "__indirect_call":
                source.indirect_sources.add(os.path.basename((m.group(3) or "?").split(":")[0]))
            else:
                source.callees.add(plain_name(m.group(2)))
    return {name: node for name, node in nodes.items() if name in defined}


def plain_name(title):
    """A .ci title is the symbol name, prefixed with its unit ("file:name") for file-local ones."""
    return title.rsplit(":", 1)[-1]


# ---- The graph ---------------------------------------------------------------------------------


class Function:
    def __init__(self, name):
        self.name = name
        self.frame = 0
        self.callees = set()
        self.source = "machine code"
        self.note = None  # where the machine code pushes more than the compiler's figure says


def build_graph(image, compiler, indirect_targets):
    code = image.disassembly()
    functions = {}
    problems = []
    for address in image.names_at:
        fn = Function(image.name(address))
        facts = read_machine_code(image, address, image.size_at[address], code.get(address, []))
        for target in facts.calls:
            callee = image.function_containing(target)
            if callee is None:
                problems.append(f"{fn.name}: calls 0x{target:x}, which no function symbol covers")
            else:
                fn.callees.add(callee)
        described = [compiler[n] for n in image.names_at[address] if n in compiler]
        if described:
            fn.source = "compiler"
            # The machine code's pushes count too: GCC's figure leaves out the registers a variadic
            # function saves for its arguments.
            compiler_frame = max(node.frame for node in described)
            fn.frame = max(facts.frame, compiler_frame)
            if facts.frame > compiler_frame:
                fn.note = f"{fn.name} {compiler_frame}->{facts.frame}"
            if facts.indirect and not any(node.indirect_sources for node in described):
                problems.append(f"{fn.name}: an indirect call at 0x{facts.indirect[0]:x} the compiler did not list")
            for node in described:
                if node.dynamic:
                    problems.append(f"{fn.name}: a dynamic stack allocation without a bound")
                for callee in node.callees:
                    fn.callees |= image.addresses_of.get(callee, set())
                for source in node.indirect_sources:
                    if source not in indirect_targets:
                        problems.append(f"{fn.name}: an unresolved indirect call (in {source})")
                    else:
                        fn.callees |= indirect_targets[source]
        else:
            fn.frame = facts.frame
            if facts.unknown_sp:
                problems.append(f"{fn.name}: moves the stack pointer by an unknown amount at 0x{facts.unknown_sp[0]:x}")
            if facts.indirect:
                problems.append(f"{fn.name}: an unresolved indirect call at 0x{facts.indirect[0]:x}")
        functions[address] = fn
    return functions, problems


def resolve_indirect(image, specs):
    targets = {}
    for spec in specs:
        source, _, names = spec.partition("=")
        resolved = set()
        for name in filter(None, names.split(",")):
            if name.startswith("."):
                resolved |= {w & ~1 for w in image.words(name) if (w & ~1) in image.names_at}
                continue
            if name not in image.addresses_of:
                raise CheckError(f"indirect target {name} (for {source}) is not in the image")
            resolved |= image.addresses_of[name]
        targets[source] = resolved
    return targets


def deepest(functions, root):
    """(depth, path) of the deepest call chain from root; raises on recursion."""
    memo = {}

    def visit(address, chain):
        if address in memo:
            return memo[address]
        if address in chain:
            cycle = chain[chain.index(address) :] + [address]
            raise CheckError("recursion: " + " > ".join(functions[a].name for a in cycle))
        fn = functions[address]
        best = (0, [])
        for callee in sorted(fn.callees):
            if callee in functions:
                best = max(best, visit(callee, chain + [address]), key=lambda r: r[0])
        memo[address] = (fn.frame + best[0], [address] + best[1])
        return memo[address]

    return visit(root, [])


def describe(functions, path):
    return " > ".join(f"{functions[a].name}({functions[a].frame})" for a in path)


def analyse(args):
    image = Image(args.image)
    compiler = read_call_graphs(args.ci)
    if not compiler:
        raise CheckError("no compiler call-graph data given (.ci files from -fcallgraph-info=su)")
    functions, problems = build_graph(image, compiler, resolve_indirect(image, args.indirect))

    reset = image.vector(RESET_WORD)
    thread_depth, thread_path = deepest(functions, reset)
    lines = [f"thread {thread_depth} {describe(functions, thread_path)}"]
    # One active exception per priority level; levels nest, each adding its frame and its handler.
    by_priority = {}
    for spec in args.exception:
        word, priority = (int(x) for x in spec.split(":"))
        depth, path = deepest(functions, image.vector(word))
        lines.append(f"exception {word} priority {priority} {EXCEPTION_FRAME} + {depth} {describe(functions, path)}")
        by_priority[priority] = max(by_priority.get(priority, 0), EXCEPTION_FRAME + depth)
    bound = thread_depth + sum(by_priority.values())
    reached = set()
    for root in [reset] + [image.vector(int(s.split(":")[0])) for s in args.exception]:
        collect(functions, root, reached)
    problems = [p for p in problems if p.split(":")[0] in {functions[a].name for a in reached}]
    from_code = sorted(functions[a].name for a in reached if functions[a].source != "compiler")
    lines.append("from machine code: " + " ".join(from_code))
    notes = sorted(functions[a].note for a in reached if functions[a].note)
    lines.append("frames above GCC's figure (saved argument registers): " + ", ".join(notes))
    return bound, lines, problems


def collect(functions, root, reached):
    stack = [root]
    while stack:
        address = stack.pop()
        if address in reached or address not in functions:
            continue
        reached.add(address)
        stack.extend(functions[address].callees)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--image", required=True)
    parser.add_argument("--ci", nargs="+", default=[])
    parser.add_argument("--indirect", action="append", default=[])
    parser.add_argument("--exception", action="append", default=[])
    parser.add_argument("--output")
    args = parser.parse_args()
    try:
        bound, lines, problems = analyse(args)
        if problems:
            raise CheckError("\n  ".join(["the stack bound cannot be proven:"] + sorted(set(problems))))
    except CheckError as e:
        print(f"stack_bound: {e}", file=sys.stderr)
        if args.output and os.path.exists(args.output):
            os.remove(args.output)  # no stale bound stays behind a failed check
        return 1
    report = "\n".join([f"bound {bound}"] + lines) + "\n"
    if args.output:
        with open(args.output, "w") as f:
            f.write(report)
    print(report, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
