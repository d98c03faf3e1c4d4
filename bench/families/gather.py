#!/usr/bin/python3
"""Gathers the benchmark's files from Debian packages into a cache outside the repository.

Packages are fetched with `apt-get download` and unpacked with `dpkg-deb -x` into
$VNX_FAMILIES_CACHE (default: $XDG_CACHE_HOME/varnoxel-families, or ~/.cache/varnoxel-families);
nothing of them enters the repository. i386 packages need the i386 architecture in dpkg: the script
adds it (and updates the package lists) only when it runs as root, and otherwise says so and leaves
the i386 families out. The result is `manifest.json` in the cache: the members of every family (see
families.py) and the pool of clean files of other families, ELF programs of this system included.
The families of the project's own programs are built first (build_programs.py, into the same cache).

    gather.py              fetch what is missing, write the manifest, print a summary
    gather.py --evidence   also print every member's bytes at its start, grouped
"""

import argparse
import fnmatch
import glob
import hashlib
import json
import os
import random
import re
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the scripts
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_programs  # noqa: E402
from families import FAMILIES, Package  # noqa: E402

# PE files of other toolchains, clean files that are no family's members.
POOL_PACKAGES = (Package("ipxe", "all"), Package("memtest86+", "amd64"))
ELF_DIRS = ("/usr/bin", "/usr/sbin")
ELF_MAX_SIZE = 4 << 20
ELF_COUNT = 300
SEED = 23
EVIDENCE_GROUPS = 12


def cache_dir() -> str:
    explicit = os.environ.get("VNX_FAMILIES_CACHE")
    if explicit:
        return os.path.abspath(explicit)
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "varnoxel-families")


def say(*args):
    print(*args, file=sys.stderr, flush=True)


def has_i386() -> bool:
    out = subprocess.run(["dpkg", "--print-foreign-architectures"], capture_output=True, text=True)
    return "i386" in out.stdout.split()


def enable_i386() -> bool:
    """True when i386 packages can be fetched; adds the architecture as root only."""
    if has_i386():
        return True
    if os.geteuid() != 0:
        say("i386 packages need the i386 architecture: run as root "
            "`dpkg --add-architecture i386 && apt-get update`; the i386 families are left out")
        return False
    say("adding the i386 architecture to dpkg (dpkg --add-architecture i386, apt-get update)")
    subprocess.run(["dpkg", "--add-architecture", "i386"], check=True)
    subprocess.run(["apt-get", "update", "-qq"], check=True)
    return True


def fetch(packages, root: str) -> set:
    """Unpacks every package not yet in the cache; returns the packages that are there."""
    debs = os.path.join(root, "debs")
    os.makedirs(debs, exist_ok=True)
    present = set()
    missing = [p for p in packages if not os.path.exists(os.path.join(root, "x", p.dirname, ".unpacked"))]
    present.update(p for p in packages if p not in missing)
    if not missing:
        return present
    updated = False
    for package in missing:
        deb = cached_deb(debs, package)
        if deb is None:
            got = subprocess.run(["apt-get", "download", "-q", package.spec], cwd=debs,
                                 capture_output=True, text=True)
            if got.returncode != 0 and not updated and os.geteuid() == 0:
                subprocess.run(["apt-get", "update", "-qq"], check=False)
                updated = True
                got = subprocess.run(["apt-get", "download", "-q", package.spec], cwd=debs,
                                     capture_output=True, text=True)
            deb = cached_deb(debs, package)
            if got.returncode != 0 or deb is None:
                say(f"cannot download {package.spec}: {' '.join(got.stderr.split()[-12:])}")
                continue
        target = os.path.join(root, "x", package.dirname)
        subprocess.run(["rm", "-rf", target], check=True)
        os.makedirs(target)
        subprocess.run(["dpkg-deb", "-x", deb, target], check=True)
        open(os.path.join(target, ".unpacked"), "w").close()
        say(f"unpacked {os.path.basename(deb)}")
        present.add(package)
    return present


def cached_deb(debs: str, package):
    found = sorted(glob.glob(os.path.join(debs, f"{glob.escape(package.name)}_*_{package.arch}.deb")))
    return found[-1] if found else None


def read_head(path: str, size: int = 1 << 16) -> bytes:
    with open(path, "rb") as f:
        return f.read(size)


def pe_entry(path: str):
    """File offset of a PE file's entry point (the section that holds its RVA), or None."""
    with open(path, "rb") as f:
        head = f.read(0x40)
        if len(head) < 0x40 or head[:2] not in (b"MZ", b"ZM"):
            return None
        lfanew = struct.unpack_from("<I", head, 0x3C)[0]
        f.seek(lfanew)
        nt = f.read(24)
        if len(nt) < 24 or nt[:4] != b"PE\0\0":
            return None
        sections, optional = struct.unpack_from("<H", nt, 6)[0], struct.unpack_from("<H", nt, 20)[0]
        opt = f.read(optional)
        if len(opt) < 20:
            return None
        rva = struct.unpack_from("<I", opt, 16)[0]
        table = f.read(40 * sections)
    offset = rva
    for i in range(len(table) // 40):
        vsize, va, rawsize, raw = struct.unpack_from("<IIII", table, 40 * i + 8)
        if va <= rva < va + max(vsize, rawsize):
            offset = rva - va + raw
    return offset


def start_offset(family, path: str):
    return family.goto if family.goto is not None else pe_entry(path)


def code_regex(code: str):
    parts = [b"." if t == "??" else re.escape(bytes([int(t, 16)])) for t in code.split()]
    return re.compile(b"".join(parts), re.DOTALL)


def bytes_at(path: str, offset: int, size: int) -> bytes:
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(size)


def digest(path: str) -> str:
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def family_files(family, root: str):
    paths = set()
    for pattern in family.globs:
        paths.update(glob.glob(os.path.join(root, "x", pattern)))
    excluded = [os.path.join(root, "x", p) for p in family.exclude]
    return sorted(p for p in paths if os.path.isfile(p) and not os.path.islink(p)
                  and not any(fnmatch.fnmatch(p, e) for e in excluded))


def members_of(family, root: str):
    """Members (unique contents, in path order) and the files under the patterns that are not."""
    pattern = code_regex(family.code)
    members, others, seen = [], [], set()
    for path in family_files(family, root):
        offset = start_offset(family, path)
        if offset is not None and pattern.match(bytes_at(path, offset, 64)):
            h = digest(path)
            if h not in seen:
                seen.add(h)
                members.append(path)
        else:
            others.append(path)
    return members, others


def executables_under(root: str):
    for dirpath, _, names in os.walk(os.path.join(root, "x")):
        for name in names:
            path = os.path.join(dirpath, name)
            if os.path.isfile(path) and not os.path.islink(path) and read_head(path, 2) in (b"MZ", b"ZM"):
                yield path


def system_elf():
    found = []
    for d in ELF_DIRS:
        for name in sorted(os.listdir(d)):
            path = os.path.join(d, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                if os.path.getsize(path) <= ELF_MAX_SIZE and read_head(path, 4) == b"\x7fELF":
                    found.append(path)
            except OSError:
                continue
    if len(found) > ELF_COUNT:
        found = sorted(random.Random(SEED).sample(found, ELF_COUNT))
    return found


def gather(root: str):
    i386 = enable_i386()
    wanted = {p for f in FAMILIES for p in f.packages} | set(POOL_PACKAGES)
    if not i386:
        wanted = {p for p in wanted if p.arch != "i386"}
    present = fetch(sorted(wanted, key=lambda p: p.dirname), root)
    builders = sorted({b for f in FAMILIES for b in f.built})
    built = {b for b in builders if build_programs.build(root, b)}
    families, member_hashes = {}, set()
    for family in FAMILIES:
        if not all(p in present for p in family.packages):
            say(f"{family.name}: left out (packages missing)")
            continue
        if not all(b in built for b in family.built):
            say(f"{family.name}: left out (its programs could not be built)")
            continue
        members, _ = members_of(family, root)
        scanned = members
        if family.cap and len(members) > family.cap:
            scanned = sorted(random.Random(f"{SEED}-{family.name}").sample(members, family.cap))
        families[family.name] = {"kind": family.kind, "start": list(family.start), "members": scanned,
                                 "all_members": len(members), "goto": family.goto}
        member_hashes.update(digest(p) for p in members)
    pool_pe, seen = [], set(member_hashes)
    for path in sorted(executables_under(root)):
        h = digest(path)
        if h not in seen:
            seen.add(h)
            pool_pe.append(path)
    manifest = {"families": families, "pool": {"pe_ne": pool_pe, "elf": system_elf()}}
    with open(os.path.join(root, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    return manifest


def print_evidence(root: str):
    found = {family.name: members_of(family, root) for family in FAMILIES}
    anywhere = {path for members, _ in found.values() for path in members}
    for family in FAMILIES:
        members, others = found[family.name]
        others = [path for path in others if path not in anywhere]
        if not members and not others:
            continue
        print(f"== {family.name} ({family.kind}), start {' '.join(family.start) or 'entry'}: "
              f"{len(members)} members; under its patterns {len(others)} files of no family")
        groups = {}
        for path in members:
            groups.setdefault(bytes_at(path, start_offset(family, path), 32).hex(" "), []).append(path)
        ordered = sorted(groups.items(), key=lambda g: (-len(g[1]), g[0]))
        for head, paths in ordered[:EVIDENCE_GROUPS]:
            print(f"  {len(paths):4} x {head}   e.g. {os.path.basename(paths[0])}")
        if len(ordered) > EVIDENCE_GROUPS:
            rest = sum(len(paths) for _, paths in ordered[EVIDENCE_GROUPS:])
            print(f"  ... {len(ordered) - EVIDENCE_GROUPS} more forms of the first 32 bytes ({rest} members)")
        for path in others[:8]:
            offset = start_offset(family, path)
            head = bytes_at(path, offset, 16).hex(" ") if offset is not None else "(no PE entry)"
            print(f"  not a member: {os.path.basename(path)}: {head}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--evidence", action="store_true", help="print the members' start bytes")
    args = parser.parse_args()
    root = cache_dir()
    manifest = gather(root)
    for name, fam in manifest["families"].items():
        say(f"{name:18} {fam['kind']:6} {fam['all_members']:4} members ({len(fam['members'])} scanned)")
    say(f"pool: {len(manifest['pool']['pe_ne'])} PE/NE files of other families, "
        f"{len(manifest['pool']['elf'])} ELF programs; cache {root}")
    if args.evidence:
        print_evidence(root)


if __name__ == "__main__":
    main()
