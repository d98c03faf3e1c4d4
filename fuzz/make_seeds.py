#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets under fuzz/corpus/<target>/.

The compared files are small images of every kind the program reads: COM files
with each instruction a macro letter follows, DOS MZ executables, and NE, LE,
LX and PE executables behind a DOS stub, each with a few fields at their edges.
Run it again after changing it; it replaces the seed files it writes.
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Image:
    def __init__(self, size=0):
        self.b = bytearray(size)

    def put(self, at, data):
        if len(self.b) < at + len(data):
            self.b.extend(b"\0" * (at + len(data) - len(self.b)))
        self.b[at:at + len(data)] = data
        return self

    def u8(self, at, v):
        return self.put(at, struct.pack("<B", v & 0xFF))

    def u16(self, at, v):
        return self.put(at, struct.pack("<H", v & 0xFFFF))

    def u32(self, at, v):
        return self.put(at, struct.pack("<I", v & 0xFFFFFFFF))

    def size(self, n):
        self.b = self.b[:n] + bytearray(max(0, n - len(self.b)))
        return self

    def bytes(self):
        return bytes(self.b)


def mz(img, sig=b"MZ", last=0, pages=0, header=2, ip=0, cs=0, new_header=None):
    img.put(0, sig).u16(2, last).u16(4, pages).u16(8, header).u16(0x14, ip).u16(0x16, cs)
    if new_header is not None:
        img.u32(0x3C, new_header)
    return img


def stub(at):
    return mz(Image(), new_header=at)


def ne(img, at, ip=0, cs=1, segments=(), count=None, table=0x40, shift=0, flags_high=0):
    img.put(at, b"NE").u8(at + 0x0D, flags_high).u16(at + 0x14, ip).u16(at + 0x16, cs)
    img.u16(at + 0x1C, len(segments) if count is None else count).u16(at + 0x22, table).u16(at + 0x32, shift)
    for i, s in enumerate(segments):
        img.u16(at + table + 8 * i, s)
    return img


def le(img, at, sig=b"LE", entry_object=1, eip=0, page_size=0x1000, table=0xC4, data_pages=0x400,
       objects=(), count=None):
    img.put(at, sig).u32(at + 0x18, entry_object).u32(at + 0x1C, eip).u32(at + 0x28, page_size)
    img.u32(at + 0x40, table).u32(at + 0x44, len(objects) if count is None else count).u32(at + 0x80, data_pages)
    for i, o in enumerate(objects):
        img.u32(at + table + 24 * i + 0x0C, o)
    return img


def pe(img, at, entry=0x1000, sections=((0x1000, 0x400),), count=None, optional_size=0xE0, sig=b"PE\0\0"):
    img.put(at, sig).u16(at + 6, len(sections) if count is None else count).u16(at + 0x14, optional_size)
    img.u32(at + 0x18 + 0x10, entry)
    table = at + 24 + optional_size
    for i, (va, raw) in enumerate(sections):
        img.u32(table + 40 * i + 0x0C, va).u32(table + 40 * i + 0x14, raw)
    return img


def code(img, at, data):
    return img.put(at, data)


def compared_files():
    """Name and bytes of each seed compared file."""
    files = {}
    # COM files: one per instruction a macro letter follows, and plain data.
    files["com_plain"] = bytes(range(256))
    files["com_short_jump"] = Image(64).put(0, b"\xEB\x10").put(0x12, b"\x74\x05\x90").bytes()
    files["com_near_jump"] = Image(0x140).put(0, b"\xE9\x00\x01").put(0x103, b"\xE8\xFD\xFF").bytes()
    files["com_back_jump"] = Image(32).put(0, b"\x90" * 10 + b"\xE9\xFD\xFF").bytes()
    files["com_call32"] = Image(64).put(0, b"\xE8\x10\x00\x00\x00").put(0x15, b"\xE9\xF0\xFF\xFF\xFF").bytes()
    files["com_mov_jump"] = Image(0x300).put(0, b"\xB8\x00\x02").put(0x100, b"\xBB\x10\x01").bytes()
    files["com_far_jump"] = Image(0x40).put(0, b"\xFF\x2E\x20\x01").put(0x20, b"\x05\x00\x11\x01").bytes()
    files["com_far_jump_wrap"] = Image(0x40).put(0, b"\xFF\x2E\x20\x01").put(0x20, b"\x10\x01\x00\x00").bytes()
    files["com_long_call"] = Image(16).put(0, b"\x9A\x10\x00\x20\x00").bytes()
    files["com_short"] = b"\xEB"
    files["com_empty"] = b""
    files["zm_only"] = b"ZM"
    # DOS executables.
    files["mz_entry"] = mz(Image(0x600), last=0, pages=3, header=0x20, ip=0x100, cs=0x10).put(
        0x400, b"\xEB\x02\x90\x90\x9A\x10\x00\x20\x00").bytes()
    files["mz_overlay"] = mz(Image(1200), last=100, pages=3, header=2).put(0x20, b"\xB8\x00\x02").bytes()
    files["mz_wrap"] = mz(Image(0x300), header=0x20, cs=0xFFFF).bytes()
    files["mz_negative_image"] = mz(Image(0x80), last=100, pages=0).bytes()
    files["mz_short"] = mz(Image(40)).bytes()
    files["mz_60"] = mz(Image(60)).bytes()
    files["mz_offset_is_header"] = mz(Image(0x100), header=4, new_header=0x40).bytes()
    files["mz_offset_negative"] = mz(Image(0x100), new_header=0xFFFFFFF0).bytes()
    files["mz_offset_at_end"] = mz(Image(0x100), new_header=0x100).bytes()
    files["mz_long_call"] = mz(Image(0x500), header=0x20, ip=0).put(0x200, b"\x9A\x10\x00\x20\x00").bytes()
    # NE executables.
    files["ne_plain"] = ne(stub(0x80), 0x80, ip=4, cs=1, segments=(0x20,), shift=4).size(0x300).bytes()
    files["ne_self_loading"] = ne(stub(0x80), 0x80, cs=2, segments=(0x10, 0x18), shift=4,
                                  flags_high=8).size(0x200).bytes()
    files["ne_cs_zero"] = ne(stub(0x80), 0x80, cs=0, segments=(0x10,)).size(0x100).bytes()
    files["ne_cs_beyond"] = ne(stub(0x80), 0x80, cs=3, segments=(0x10, 0x11)).size(0x100).bytes()
    files["ne_empty_segment"] = ne(stub(0x80), 0x80, cs=1, segments=(0,)).size(0x100).bytes()
    files["ne_entry_beyond"] = ne(stub(0x80), 0x80, cs=1, segments=(0x7FFF,), shift=9).size(0x100).bytes()
    files["ne_many_segments"] = ne(stub(0x80), 0x80, cs=1, segments=(0x10,), count=8192).size(0x100).bytes()
    files["ne_table_outside"] = ne(stub(0x80), 0x80, cs=1, count=4, table=0xFFF0).size(0x100).bytes()
    files["ne_truncated"] = ne(stub(0x80), 0x80, cs=1, segments=(0x10,)).size(0x90).bytes()
    # LE and LX executables.
    files["le_plain"] = le(stub(0x80), 0x80, eip=0x10, page_size=0x40, data_pages=0x200,
                           objects=(1, 2)).size(0x300).bytes()
    files["lx_plain"] = le(stub(0x80), 0x80, sig=b"LX", entry_object=2, page_size=0x40, data_pages=0x200,
                           objects=(1, 2)).size(0x300).bytes()
    files["le_no_entry"] = le(stub(0x80), 0x80, entry_object=0, objects=(1,)).size(0x200).bytes()
    files["le_object_256"] = le(stub(0x80), 0x80, entry_object=256, objects=(1,)).size(0x200).bytes()
    files["le_beyond"] = le(stub(0x80), 0x80, entry_object=5, objects=(1, 2, 3)).size(0x200).bytes()
    files["le_table_outside"] = le(stub(0x80), 0x80, table=0x7FFFFFF0, objects=(), count=255).size(0x200).bytes()
    files["le_truncated"] = le(stub(0x80), 0x80, objects=(1,)).size(0xA0).bytes()
    # PE executables.
    files["pe_plain"] = code(pe(stub(0x80), 0x80, entry=0x1000, sections=((0x1000, 0x200),)), 0x200,
                             b"\xE9\xFB\x0F\x00\x00").size(0x400).bytes()
    files["pe_two_sections"] = code(pe(stub(0x80), 0x80, entry=0x1010,
                                       sections=((0x1000, 0x200), (0x2000, 0x300))), 0x210,
                                    b"\xE8\x00\x00\x00\x00\xE9\xEB\x0F\x00\x00").size(0x400).bytes()
    files["pe_unordered"] = pe(stub(0x80), 0x80, entry=0x3500,
                               sections=((0x1000, 0x200), (0x3000, 0x200), (0x2000, 0x200))).size(0x600).bytes()
    files["pe_no_sections"] = pe(stub(0x80), 0x80, entry=0x10, sections=()).size(0x200).bytes()
    files["pe_entry_beyond"] = pe(stub(0x80), 0x80, entry=0x9000).size(0x300).bytes()
    files["pe_count_255"] = pe(stub(0x80), 0x80, count=255).size(0x300).bytes()
    files["pe_optional_huge"] = pe(stub(0x80), 0x80, optional_size=0xFFFF).size(0x300).bytes()
    files["pe_bad_second_word"] = pe(stub(0x80), 0x80, sig=b"PE\x01\x00").size(0x300).bytes()
    files["pe_truncated"] = pe(stub(0x80), 0x80).size(0x98).bytes()
    return files


def run_file_seeds(files):
    """Header (mode, parameter, four macro bytes) + compared file."""
    seeds = {}
    # Macro spellings: indexes into "cfjkmor0123456789_", 18 ends the text.
    macros = {"j": (2, 18, 0, 0), "jj": (2, 2, 18, 0), "k": (3, 18, 0, 0), "r": (4 + 2, 18, 0, 0),
              "m": (4, 18, 0, 0), "c": (0, 18, 0, 0), "f": (1, 18, 0, 0), "o": (5, 18, 0, 0),
              "12_5": (8, 9, 17, 12), "3j": (10, 2, 18, 0), "J": (19, 18, 0, 0)}
    all_macros = ["j", "m", "c", "f", "o", "k", "r", "12_5", "3j", "J"]
    for index, (name, data) in enumerate(files.items()):
        picks = [(0, "j"), (1, "j"), (2 + index % 18, all_macros[index % len(all_macros)])]
        if name.startswith(("com_", "mz_")):
            picks += [(7, macro) for macro in all_macros]
        else:
            picks += [(7, "j"), (7, "k"), (7, "r")]
        picks.append((19, "j"))  # the decoder: ASM, OPER and FUNC over two files
        for mode, macro in picks:
            parameter = (len(data) * 7 + mode) & 0xFF
            header = bytes([mode, parameter]) + bytes(macros[macro])
            seeds[f"{name}_m{mode}_{macro}"] = header + data
    # Mode 19 repeats the spelled macro parameter + 1 times; an odd parameter asks for rule files.
    long_macros = {"com_back_jump": ["j", "jj", "m", "3j"], "com_far_jump": ["f"], "mz_long_call": ["c", "j"],
                   "mz_overlay": ["o"], "pe_two_sections": ["r", "k"], "pe_unordered": ["r"], "ne_plain": ["j"]}
    for name, picked in long_macros.items():
        for macro in picked:
            for parameter in (99, 201, 255):
                header = bytes([19, parameter]) + bytes(macros[macro])
                seeds[f"{name}_m19_{macro}_x{parameter + 1}"] = header + files[name]
    return seeds


def config_seeds():
    lines = {
        "empty": b"",
        "comments": b"; comment\r\n\r\n  \r\n  -ext  \r\n",
        "diff_comment": b"/DIFF ; compare\r\n/NOHEAD\r\n",
        "ext_value": b"/EXT=YES\r\n",
        "ext_off": b"/EXT-\r\n",
        "max_value": b"/MAX100\r\n",
        "goto": b"/GOTO\r\n",
        "no_prefix": b"EXT\r\n",
        "slash_only": b"/\r\n",
        "section_first": b"[Defaults]\r\n/BIN\r\n",
        "section_later": b"/NODIS\r\n[Defaults]\r\n/UNKNOWN\r\n",
        "empty_section": b"[]\r\n/NOHEAD\r\n][\r\n",
        "name": b"/NAME=SIG.INC\r\n",
        "name_empty": b"/NAME\r\n",
        "name_bad": b"/NAME=A::B\r\n",
        "all_allowed": b"".join(b"/" + k + b"\n" for k in (
            b"BIN", b"BIT", b"DIFF", b"EXT", b"MAX", b"MIN", b"NODIS", b"NOHEAD", b"NOPAS", b"NOCON", b"NONE",
            b"OOVER", b"OUT", b"OVER")),
        "ctrl_z": b"/EXT\x1a/BIN\r\n",
        "cr_only": b"/EXT\r/NOHEAD\r",
        "long_line": b"/" + b"E" * 300 + b"\r\n",
        "macro_letter": b"-j\r\n",
    }
    seeds = {}
    for name, data in lines.items():
        for selector in range(4):
            seeds[f"{name}_{selector}"] = bytes([selector]) + data
    return seeds


def cmdline_seeds():
    args = {
        "none": [],
        "help": ["/?"],
        "help_h": ["-h", "A.COM"],
        "plain": ["/NOCFG", "A.COM"],
        "ext_diff": ["/EXT", "/DIFF", "A.COM", "B.COM"],
        "values": ["/SETIP$100", "/MAGIC0x42", "/PASLEN300", "/NOCFG", "A.COM"],
        "addip_setip": ["/ADDIP5", "/SETIP7", "A.COM"],
        "setip_missing": ["/SETIP", "/ADDIP5", "A.COM"],
        "min_max": ["/MIN100", "/MAX50", "*.*"],
        "max_off": ["/MAX100-", "/EXT", "*.COM"],
        "end": ["/END-5", "/EXT", "A.COM"],
        "out_empty": ["/OUT", "A.COM"],
        "out": ["/OUTREPORT.TXT", "/OOVER", "/EXT", "A.COM"],
        "name": ["/NAMEC:SIG.INC", "/OVER", "A.COM", "B.COM"],
        "name_bad": ["/NAMEA:B:C", "A.COM"],
        "bin": ["/BIN", "/EXT", "A.COM"],
        "bin_off": ["/BIN-", "/DIFF", "A.COM"],
        "stop": ["/STOPB10", "/STOPE1", "/STOPM2", "/NOCON", "/NOPAS", "A.COM", "B.COM"],
        "macro": ["/MACROjj12_5k", "/EXT", "A.COM"],
        "goto_macro": ["/GOTO3", "/MACROj", "/EXT", "*"],
        "mixed": ["-ext/EXT", "/NOHEAD", "-NOCFG", "MISSING.COM"],
        "pe_ne": ["/EXT", "C.EXE", "D.EXE"],
        "le_none": ["/NONE", "/EXT", "E.EXE", "B.EXE"],
        "numbers": ["/STOPB2147483648", "/GOTO-1", "A.COM"],
        "long": ["/MACRO" + "j" * 200, "A.COM"],
        "empty_arg": ["", "/NOCFG"],
    }
    return {name: b"\0".join(a.encode() for a in arg) for name, arg in args.items()}


def write_corpus(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for old in os.listdir(directory):
        if old.startswith("seed_"):
            os.remove(os.path.join(directory, old))
    for name, data in sorted(seeds.items()):
        with open(os.path.join(directory, "seed_" + name), "wb") as out:
            out.write(data)
    print(f"{target}: {len(seeds)} seeds", file=sys.stderr)


def main():
    files = compared_files()
    write_corpus("run_file", run_file_seeds(files))
    write_corpus("config", config_seeds())
    write_corpus("cmdline", cmdline_seeds())


if __name__ == "__main__":
    main()
