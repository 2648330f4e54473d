#!/usr/bin/env python3
"""Generates docs/commands.md, the reference of every command record, from the kernel's opcode table
(src/command/opcode_table.cpp: size, text-change flag and class of each opcode), the record layouts
of include/ekernel.h (names, EK_CMD_SIZES, EK_CMD_POINTER_MASKS) and the field descriptions in
command_fields.txt beside this script.

    gen_commands_doc.py                 rewrite docs/commands.md
    gen_commands_doc.py --check FILE    exit 1 when FILE differs from what would be generated

Every source is checked against the others first: a name, size or pointer field that disagrees, a
field list with a gap or overlap, or an opcode without a description stops the tool with a message.
"""
import argparse
import difflib
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OPCODE_COUNT = 119
HEAD = 2

# type in the data file -> (bytes in the 32-bit layout, is a pointer, shown as, C helper)
TYPES = {
    "u8": (1, False, "byte", "ek_put_u8"),
    "i16": (2, False, "int16", "ek_put_i16"),
    "i32": (4, False, "int32", "ek_put_i32"),
    "pos": (6, False, "TextPos", "ek_put_pos"),
    "ptr": (4, True, "pointer", "ek_put_ptr"),
}
CALLBACK_HELPERS = {
    "HostReadFn": "ek_put_read_fn",
    "HostWriteFn": "ek_put_write_fn",
    "HostUndoFn": "ek_put_undo_fn",
    "WatchChangeFn": "ek_put_watch_fn",
}
CLASS_NAMES = {0: "query", 1: "ordinary", 2: "typing", 3: "deleting", 4: "cursor"}


class SourceError(Exception):
    pass


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def macro_list(header, name):
    """The comma-separated numbers of a multi-line #define."""
    m = re.search(r"#define %s \\\n((?:.*\\\n)+)" % name, header)
    if not m:
        raise SourceError("include/ekernel.h: no #define %s" % name)
    values = [int(v, 0) for v in re.findall(r"0x[0-9a-fA-F]+|\d+", m.group(1))]
    if len(values) != OPCODE_COUNT:
        raise SourceError("include/ekernel.h: %s has %d entries, not %d" % (name, len(values), OPCODE_COUNT))
    return values


def parse_header(root):
    header = read(os.path.join(root, "include", "ekernel.h"))
    names = {}
    for name, value in re.findall(r"#define (EK_CMD_[A-Z0-9_]+)\s+(\d+)\b", header):
        names[int(value)] = name
    if sorted(names) != list(range(OPCODE_COUNT)):
        raise SourceError("include/ekernel.h: the EK_CMD_ opcodes are not exactly 0 to %d" % (OPCODE_COUNT - 1))
    return names, macro_list(header, "EK_CMD_SIZES"), macro_list(header, "EK_CMD_POINTER_MASKS")


def parse_table(root):
    text = read(os.path.join(root, "src", "command", "opcode_table.cpp"))
    rows = re.findall(r"\{\s*(\d+)\s*,\s*(0x[0-9a-fA-F]+|\d+)\s*,\s*(\w+)\s*\}\s*,\s*//\s*(\d+)\s+(EK_CMD_\w+)", text)
    if len(rows) != OPCODE_COUNT:
        raise SourceError("opcode_table.cpp: %d entries found, not %d" % (len(rows), OPCODE_COUNT))
    table = []
    for index, (size, flags, handler, opcode, name) in enumerate(rows):
        if int(opcode) != index:
            raise SourceError("opcode_table.cpp: entry %d is commented as opcode %s" % (index, opcode))
        flags = int(flags, 0)
        table.append({"opcode": index, "name": name, "size": int(size), "changesText": bool(flags & 1),
                      "class": flags >> 4, "handler": handler})
    return table


def parse_fields(path):
    """Blocks of the data file by opcode: name, does, fields, result."""
    entries = {}
    current = None
    for number, line in enumerate(read(path).splitlines(), 1):
        where = "%s:%d" % (os.path.basename(path), number)
        if not line.strip() or line.startswith("#"):
            continue
        m = re.match(r"== (\d+) (EK_CMD_\w+)$", line)
        if m:
            opcode = int(m.group(1))
            if opcode in entries:
                raise SourceError("%s: opcode %d described twice" % (where, opcode))
            current = entries[opcode] = {"name": m.group(2), "does": None, "fields": [], "result": None,
                                         "where": where}
            continue
        if current is None:
            raise SourceError("%s: text before the first '== opcode name' line" % where)
        if line.startswith("does: "):
            current["does"] = line[len("does: "):].strip()
        elif line.startswith("result: "):
            current["result"] = line[len("result: "):].strip()
        else:
            m = re.match(r"\+(\d+) (u8|i16|i32|pos|ptr|fn\((\w+)\)) (\w+) \| (.+)$", line)
            if not m:
                raise SourceError("%s: not a field line: %r" % (where, line))
            kind, callback = m.group(2), m.group(3)
            if callback is not None and callback not in CALLBACK_HELPERS:
                raise SourceError("%s: unknown callback type %s" % (where, callback))
            current["fields"].append({"off32": int(m.group(1)), "kind": kind, "callback": callback,
                                      "name": m.group(4), "meaning": m.group(5).strip(), "where": where})
    return entries


def field_shape(field):
    if field["callback"] is not None:
        return 4, True, field["callback"], CALLBACK_HELPERS[field["callback"]]
    return TYPES[field["kind"]]


def check(table, names, sizes, masks, entries):
    for row in table:
        op = row["opcode"]
        if names[op] != row["name"]:
            raise SourceError("opcode %d is %s in ekernel.h but %s in opcode_table.cpp" % (op, names[op], row["name"]))
        if sizes[op] != row["size"]:
            raise SourceError("%s: size %d in EK_CMD_SIZES but %d in opcode_table.cpp" % (row["name"], sizes[op], row["size"]))
        entry = entries.get(op)
        if entry is None:
            raise SourceError("command_fields.txt: no description of opcode %d %s" % (op, row["name"]))
        if entry["name"] != row["name"]:
            raise SourceError("%s: opcode %d is %s, not %s" % (entry["where"], op, row["name"], entry["name"]))
        if not entry["does"] or not entry["result"]:
            raise SourceError("%s: %s needs a 'does:' and a 'result:' line" % (entry["where"], row["name"]))
        at, mask = HEAD, 0
        for field in entry["fields"]:
            width, pointer, _, _ = field_shape(field)
            if field["off32"] != at:
                raise SourceError("%s: field %s at +%d, but the previous field ends at +%d"
                                  % (field["where"], field["name"], field["off32"], at))
            if pointer:
                mask |= 1 << at
            at += width
        if at != row["size"]:
            raise SourceError("%s: the fields of %s end at +%d, the record has %d bytes"
                              % (entry["where"], row["name"], at, row["size"]))
        if mask != masks[op]:
            raise SourceError("%s: the pointer fields of %s give mask 0x%x, EK_CMD_POINTER_MASKS has 0x%x"
                              % (entry["where"], row["name"], mask, masks[op]))
    extra = sorted(set(entries) - set(range(OPCODE_COUNT)))
    if extra:
        raise SourceError("command_fields.txt: opcodes %s do not exist" % extra)


def offset64(mask, off32):
    return off32 + 4 * bin(mask & ((1 << off32) - 1)).count("1")


def cell(text):
    return text.replace("|", "\\|")


def anchor(row):
    return "%s-%d" % (row["name"].lower(), row["opcode"])


def render(table, masks, entries):
    out = []
    w = out.append
    w("# Command reference")
    w("")
    w("<!-- Generated by tools/gen-commands-doc/gen_commands_doc.py from src/command/opcode_table.cpp,")
    w("     include/ekernel.h and tools/gen-commands-doc/command_fields.txt. Do not edit this file: change")
    w("     those and run the tool; a test fails while this file and the opcode table disagree. -->")
    w("")
    w("Every command record begins with a 2-byte head: the opcode, then the result byte, which the")
    w("interpreter sets to 0 before the command runs and into which the command may store a result. The")
    w("fields follow the head, packed and little-endian, in the order listed. A list of records ends with")
    w("`EK_CMD_END` (or `EK_CMD_END_NESTED` in a nested list); see [the host guide](host-guide.md).")
    w("")
    w("- **Offset** is the field's offset in the 32-bit layout (the i686 library and the Windows DLL).")
    w("  On 64-bit builds a pointer or callback field takes 8 bytes, so every field after one lies 4")
    w("  bytes further and the record is 4 bytes longer per pointer: the **64-bit** column gives the")
    w("  offset there. The C helpers of `ekernel.h` (`ek_cmd_begin`, the `ek_put_` functions in the")
    w("  **C** column) take the 32-bit offset and write the field where this build expects it; the C++")
    w("  builder `ekhost::CommandList` (host/ek_commands.h) has one method per command.")
    w("- **Text**: yes for commands that change the text. While the instance is read-locked they are")
    w("  skipped, their result byte stays 0 and the status gets `EK_STATUS_REFUSED`.")
    w("- **Class**: the command class the undo records of the command carry (0 query or bookkeeping,")
    w("  1 ordinary, 2 typing, 3 deleting, 4 cursor movement); with `EK_OPT_UNDO_MERGE_CLASS` an undo")
    w("  takes along neighbouring steps of the same class 2 to 4, and steps of class 0.")
    w("- **Result**: what the command stores in its result byte. The status of `EK_RUN_COMMANDS` holds")
    w("  the OR of all result bytes in its high byte. A command that runs out of memory ends with")
    w("  `EK_STATUS_NO_MEMORY` instead, and its result byte does not count.")
    w("- Positions: a visual column counts from 1 with tabs expanded; a byte column is a byte index")
    w("  from 0; lines count from 1.")
    w("")
    w("## Index")
    w("")
    w("| Opcode | Name | Size | 64-bit | Text | Class | What it does |")
    w("|---:|---|---:|---:|:---:|---:|---|")
    for row in table:
        op = row["opcode"]
        size64 = row["size"] + 4 * bin(masks[op]).count("1")
        does = entries[op]["does"].split(". ")[0].rstrip(".")
        w("| %d | [`%s`](#%s) | %d | %d | %s | %d | %s |" % (op, row["name"], anchor(row), row["size"], size64,
                                                            "yes" if row["changesText"] else "", row["class"],
                                                            cell(does)))
    w("")
    w("## Commands")
    for row in table:
        op = row["opcode"]
        entry = entries[op]
        size64 = row["size"] + 4 * bin(masks[op]).count("1")
        w("")
        w("### `%s` (%d)" % (row["name"], op))
        w("")
        sizes = "%d bytes" % row["size"] if size64 == row["size"] else "%d bytes (64-bit: %d)" % (row["size"], size64)
        w("%s · %s · class %d (%s)" % (sizes, "changes text" if row["changesText"] else "changes no text",
                                       row["class"], CLASS_NAMES.get(row["class"], "?")))
        w("")
        w(cell(entry["does"]))
        w("")
        if entry["fields"]:
            w("| Offset | 64-bit | Type | Field | C | Meaning |")
            w("|---:|---:|---|---|---|---|")
            for field in entry["fields"]:
                _, _, shown, helper = field_shape(field)
                w("| +%d | +%d | %s | `%s` | `%s` | %s |" % (field["off32"], offset64(masks[op], field["off32"]),
                                                            shown, field["name"], helper, cell(field["meaning"])))
        else:
            w("No fields.")
        w("")
        w("**Result:** %s" % entry["result"])
    w("")
    return "\n".join(out)


def generate(root):
    names, sizes, masks = parse_header(root)
    table = parse_table(root)
    entries = parse_fields(os.path.join(HERE, "command_fields.txt"))
    check(table, names, sizes, masks, entries)
    return render(table, masks, entries)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=ROOT, help="the source tree (default: this script's tree)")
    parser.add_argument("--check", metavar="FILE", help="compare FILE with the generated text")
    parser.add_argument("--output", metavar="FILE", help="where to write (default: docs/commands.md)")
    args = parser.parse_args()
    try:
        text = generate(args.root)
    except SourceError as e:
        print("gen_commands_doc: %s" % e, file=sys.stderr)
        return 2
    if args.check:
        current = read(args.check) if os.path.exists(args.check) else ""
        if current == text:
            return 0
        diff = difflib.unified_diff(current.splitlines(), text.splitlines(), args.check, "generated", lineterm="")
        print("\n".join(list(diff)[:60]), file=sys.stderr)
        print("gen_commands_doc: %s is out of date; run tools/gen-commands-doc/gen_commands_doc.py" % args.check,
              file=sys.stderr)
        return 1
    output = args.output or os.path.join(args.root, "docs", "commands.md")
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
