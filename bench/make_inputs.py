#!/usr/bin/env python3
"""Makes the benchmark's input files in a directory, unless they are there already.

  a64.bin, b64.bin     64 MiB each, every byte differs (b = a xor FFh)
  s256a.bin, s256b.bin 256 MiB each, identical
  l16a.bin, l16b.bin   16 MiB each, identical
  t00.bin..t09.bin     ten identical files of 64 MiB
  k00.bin..k09.bin     ten identical files of 64 KiB
  n8a.bin, n8b.bin     8 MiB each, every byte differs
  r64a.bin, r64b.bin   64 MiB each of random bytes, drawn apart
  c32a.exe, c32b.exe   32 MiB of real x86-64 code (the .text of the system's
                       largest shared libraries) in a PE file for AMD64; b has
                       three bytes changed in every 4 KiB
"""
import glob
import os
import random
import struct
import sys

MiB = 1 << 20
INVERT = bytes(range(256)).translate(bytes(b ^ 0xFF for b in range(256)))


def pattern(size, seed):
    rng = random.Random(seed)
    chunk = rng.randbytes(MiB)
    whole = (chunk * (size // MiB + 1))[:size]
    return whole


def write(path, data):
    if os.path.exists(path) and os.path.getsize(path) == len(data):
        return
    with open(path, "wb") as f:
        f.write(data)


def text_sections():
    """The .text of the ELF shared libraries and programs of the system, largest first."""
    found = []
    for path in glob.glob("/usr/lib/x86_64-linux-gnu/*.so*") + glob.glob("/usr/bin/*"):
        try:
            with open(path, "rb") as f:
                head = f.read(64)
                if head[:4] != b"\x7fELF" or head[4] != 2 or struct.unpack_from("<H", head, 18)[0] != 62:
                    continue
                shoff, = struct.unpack_from("<Q", head, 40)
                shentsize, shnum, shstrndx = struct.unpack_from("<HHH", head, 58)
                f.seek(shoff)
                table = f.read(shentsize * shnum)
                sections = [struct.unpack_from("<IIQQQQ", table, i * shentsize) for i in range(shnum)]
                names_at = sections[shstrndx][4]
                for name, kind, _, _, offset, size in sections:
                    f.seek(names_at + name)
                    if f.read(6) == b".text\0":
                        found.append((size, path, offset))
        except (OSError, struct.error, IndexError, ValueError):
            continue
    return sorted(found, reverse=True)


def real_code(size):
    code = bytearray()
    for length, path, offset in text_sections():
        with open(path, "rb") as f:
            f.seek(offset)
            code += f.read(min(length, size - len(code)))
        if len(code) >= size:
            return bytes(code)
    sys.exit("not enough x86-64 code on this system for %d bytes" % size)


def portable_executable(code):
    """A PE file for AMD64 whose one section holds the code from its entry point."""
    header = bytearray(0x400)
    header[0:2] = b"MZ"
    struct.pack_into("<HHHH", header, 2, 0x90, 3, 0, 4)
    struct.pack_into("<H", header, 0x18, 0x40)
    struct.pack_into("<I", header, 0x3C, 0x80)
    pe = 0x80
    header[pe:pe + 4] = b"PE\0\0"
    struct.pack_into("<HH", header, pe + 4, 0x8664, 1)
    struct.pack_into("<H", header, pe + 0x14, 0xF0)
    struct.pack_into("<H", header, pe + 0x18, 0x20B)
    struct.pack_into("<I", header, pe + 0x18 + 0x10, 0x1000)
    section = pe + 24 + 0xF0
    header[section:section + 8] = b".text\0\0\0"
    struct.pack_into("<IIII", header, section + 8, len(code), 0x1000, len(code), 0x400)
    return bytes(header) + code


def changed_every_block(data, start, seed):
    rng = random.Random(seed)
    changed = bytearray(data)
    for block in range(start, len(changed), 4096):
        for _ in range(3):
            at = block + rng.randrange(min(4096, len(changed) - block))
            changed[at] ^= 0x5A
    return bytes(changed)


def main(directory):
    os.makedirs(directory, exist_ok=True)
    a = pattern(64 * MiB, 1)
    write(os.path.join(directory, "a64.bin"), a)
    write(os.path.join(directory, "b64.bin"), a.translate(bytes(b ^ 0xFF for b in range(256))))
    s = pattern(256 * MiB, 2)
    write(os.path.join(directory, "s256a.bin"), s)
    write(os.path.join(directory, "s256b.bin"), s)
    l = pattern(16 * MiB, 3)
    write(os.path.join(directory, "l16a.bin"), l)
    write(os.path.join(directory, "l16b.bin"), l)
    t = pattern(64 * MiB, 4)
    k = pattern(64 * 1024, 5)
    for i in range(10):
        write(os.path.join(directory, "t%02d.bin" % i), t)
        write(os.path.join(directory, "k%02d.bin" % i), k)
    n = pattern(8 * MiB, 6)
    write(os.path.join(directory, "n8a.bin"), n)
    write(os.path.join(directory, "n8b.bin"), n.translate(INVERT))
    rng = random.Random(7)
    write(os.path.join(directory, "r64a.bin"), rng.randbytes(64 * MiB))
    write(os.path.join(directory, "r64b.bin"), rng.randbytes(64 * MiB))
    code_a = os.path.join(directory, "c32a.exe")
    if not os.path.exists(code_a):
        image = portable_executable(real_code(32 * MiB))
        write(code_a, image)
        write(os.path.join(directory, "c32b.exe"), changed_every_block(image, 0x400, 8))


if __name__ == "__main__":
    main(sys.argv[1])
