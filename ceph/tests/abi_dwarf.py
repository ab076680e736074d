#!/usr/bin/env python3
"""abi_dwarf.py GENERATION FILE...: the binary interface between Ceph and an
erasure-code plugin, as the DWARF of FILE (objects or .debug files) records
it, one fact a line, sorted:

  vtable ceph::ErasureCodeInterface 12 _ZN4ceph20ErasureCodeInterface6encodeE...
  size   mini_flat_map<shard_id_t, ceph::buffer::v15_2_0::ptr> 112
  member mini_flat_map<shard_id_t, ceph::buffer::v15_2_0::ptr> _size 104

Each virtual method's vtable slot with its mangled name (which spells every
parameter type), and the size and data member offsets of every class the
two sides hand each other. check_abi.sh compares what this prints for
Ceph's own plugin with what it prints for the plugin's declarations.
Reads `readelf --debug-dump=info` (binutils), whatever the DWARF version.
"""
import re
import subprocess
import sys

INTERFACES = ["ceph::ErasureCodeInterface", "ceph::ErasureCodePlugin"]
CLASSES = {
    "16": ["ceph::buffer::v15_2_0::ptr", "ceph::buffer::v15_2_0::list"],
    "20": ["ceph::buffer::v15_2_0::ptr", "ceph::buffer::v15_2_0::list", "shard_id_t",
           "bitset_set<128, shard_id_t>",
           "mini_flat_map<shard_id_t, ceph::buffer::v15_2_0::ptr, signed char>",
           "mini_flat_map<shard_id_t, ceph::buffer::v15_2_0::list, signed char>",
           "mini_flat_map<shard_id_t, int, signed char>",
           "mini_flat_map<shard_id_t, std::vector<std::pair<int, int>, "
           "std::allocator<std::pair<int, int> > >, signed char>"],
}
SCOPES = ("DW_TAG_namespace", "DW_TAG_class_type", "DW_TAG_structure_type")

DIE = re.compile(r"^\s*<(\d+)><([0-9a-f]+)>: Abbrev Number: \d+ \((\w+)\)")
ATTR = re.compile(r"^\s*<[0-9a-f]+>\s+(DW_AT_\w+)\s*:\s*(.*)$")


def dies(path):
    """(depth, tag, attributes) of every DIE, in order."""
    out = subprocess.run(["readelf", "--wide", "--debug-dump=info", path],
                         capture_output=True, text=True, check=True).stdout
    current = None
    for line in out.splitlines():
        m = DIE.match(line)
        if m:
            if current:
                yield current
            current = (int(m.group(1)), m.group(3), {})
            continue
        m = ATTR.match(line)
        if m and current:
            current[2][m.group(1)] = m.group(2).strip()
    if current:
        yield current


def text(value):
    # "(indirect string, offset: 0x1a2b): name", "(strx1) name" or "name"
    if value.startswith("(") and "): " in value:
        return value.split("): ", 1)[1]
    return re.sub(r"^\((?:string|strx\d?|strp)\)\s*", "", value)


def number(value):
    # "(data1) 8", "8", "2 byte block: 10 3 	(DW_OP_constu: 3)", "0x70"
    m = re.search(r"DW_OP_constu: (\d+)", value)
    if m:
        return int(m.group(1))
    m = re.search(r"(?:^|\) )(0x[0-9a-f]+|\d+)\s*$", value)
    return int(m.group(1), 0) if m else None


def normal(name):
    # GCC versions spell the same template a little differently.
    return re.sub(r"(\d+)u?l\b", r"\1", name).replace("> >", ">>")


def facts(paths, generation):
    wanted_classes = {normal(c) for c in CLASSES[generation]}
    lines = set()
    for path in paths:
        scope = []  # (depth, name) of the enclosing namespaces and classes
        owner = None  # (depth, qualified name) of the class being read
        for depth, tag, attrs in dies(path):
            while scope and scope[-1][0] >= depth:
                scope.pop()
            if owner and owner[0] >= depth:
                owner = None
            name = text(attrs.get("DW_AT_name", ""))
            if tag in SCOPES and name:
                qualified = normal("::".join([s[1] for s in scope] + [name]))
                scope.append((depth, name))
                complete = "DW_AT_declaration" not in attrs and "DW_AT_byte_size" in attrs
                if complete and (qualified in INTERFACES or qualified in wanted_classes):
                    owner = (depth, qualified)
                    lines.add(f"size {qualified} {number(attrs['DW_AT_byte_size'])}")
                continue
            if not owner or depth != owner[0] + 1:
                continue
            if tag == "DW_TAG_subprogram" and "DW_AT_vtable_elem_location" in attrs:
                slot = number(attrs["DW_AT_vtable_elem_location"])
                linkage = text(attrs.get("DW_AT_linkage_name", attrs.get("DW_AT_MIPS_linkage_name", name)))
                lines.add(f"vtable {owner[1]} {slot:02d} {linkage}")
            elif tag == "DW_TAG_member" and "DW_AT_data_member_location" in attrs and owner[1] not in INTERFACES[:1]:
                lines.add(f"member {owner[1]} {name} {number(attrs['DW_AT_data_member_location'])}")
    return sorted(lines)


def main():
    generation, paths = sys.argv[1], sys.argv[2:]
    for line in facts(paths, generation):
        print(line)


if __name__ == "__main__":
    main()
