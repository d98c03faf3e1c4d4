#!/usr/bin/env python3
"""Makes the benchmark's input files in a directory, unless they are there already.

  a64.bin, b64.bin     64 MiB each, every byte differs (b = a xor FFh)
  s256a.bin, s256b.bin 256 MiB each, identical
  l16a.bin, l16b.bin   16 MiB each, identical
  t00.bin..t09.bin     ten identical files of 64 MiB
  k00.bin..k09.bin     ten identical files of 64 KiB
"""
import os
import random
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


if __name__ == "__main__":
    main(sys.argv[1])
