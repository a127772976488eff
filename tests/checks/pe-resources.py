#!/usr/bin/env python3
# SPDX-License-Identifier: MIT

# Copies the resources linked into a Windows executable into a .res file, which windres
# reads back as it reads its own output, and writes the manifest among them to a file of
# its own: the executable is then checked exactly as the compiled resource script is.
#
#     python3 tests/checks/pe-resources.py <program.exe> <out.res> <out.manifest>
import struct
import sys

RT_MANIFEST = 24


def fail(what):
    sys.exit("pe-resources: %s: %s" % (sys.argv[1], what))


def read_resources(data):
    """(type, name, language, bytes) for each resource: ids as numbers, names as text."""
    if data[:2] != b"MZ":
        fail("not a Windows executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    # the data directories follow the optional header's fixed part: 96 bytes in PE32, 112 in PE32+
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_size == 0:
        fail("no resources")
    table = optional + optional_size
    for index in range(sections):
        _, size, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * index)
        if rva <= rsrc_rva < rva + max(size, raw_size):
            base = raw + rsrc_rva - rva
            delta = raw - rva  # file offset of an address in this section
            break
    else:
        fail("no section holds the resources")

    def entries(offset):
        names, ids = struct.unpack_from("<12xHH", data, base + offset)
        for index in range(names + ids):
            key, value = struct.unpack_from("<II", data, base + offset + 16 + 8 * index)
            if key & 0x80000000:
                at = base + (key & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                key = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield key, value

    resources = []
    for kind, kinds in entries(0):
        for name, names in entries(kinds & 0x7FFFFFFF):
            for language, leaf in entries(names & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                resources.append((kind, name, language, data[rva + delta:rva + delta + size]))
    return resources


def res_file(resources):
    """The resources in the .res layout that resource compilers write."""
    def key(value):
        if isinstance(value, int):
            return struct.pack("<HH", 0xFFFF, value)
        return value.encode("utf-16-le") + b"\0\0"

    def padded(block):
        return block + b"\0" * (-len(block) % 4)

    out = bytearray()
    # the empty entry a .res file begins with
    out += struct.pack("<II", 0, 32) + key(0) + key(0) + struct.pack("<IHHII", 0, 0, 0, 0, 0)
    for kind, name, language, body in resources:
        header = padded(key(kind) + key(name))
        # moveable, pure, discardable: what windres gives its own resources
        header += struct.pack("<IHHII", 0, 0x1030, language, 0, 0)
        out += padded(struct.pack("<II", len(body), 8 + len(header)) + header + body)
    return bytes(out)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: pe-resources.py <program.exe> <out.res> <out.manifest>")
    with open(sys.argv[1], "rb") as program:
        resources = read_resources(program.read())
    with open(sys.argv[2], "wb") as out:
        out.write(res_file(resources))
    manifests = [body for kind, name, _, body in resources if kind == RT_MANIFEST and name == 1]
    if len(manifests) != 1:
        fail("%d manifests as resource 1" % len(manifests))
    with open(sys.argv[3], "wb") as out:
        out.write(manifests[0])


main()
