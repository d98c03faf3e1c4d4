#!/usr/bin/python3
"""Builds the benchmark's own programs for Windows with real toolchains of Debian, into the cache.

The sources are the small programs under programs/ (C and C++ for mingw-w64, Go under programs/go/):
each does something of its own, so that the members of a family differ in their code and share only
what the toolchain puts around it (the start-up code). Nothing built enters the repository: the EXE
files go to <cache>/x/<builder>/ beside the unpacked packages (see gather.py), and a build is redone
only when its sources or this script change.

    mingw-i686, mingw-x86_64   gcc/g++ of mingw-w64 (gcc-mingw-w64, g++-mingw-w64): every source in
                               three variants, -O0/-O2/-Os, console or GUI (-mwindows), stripped or not
    go-386, go-amd64           Go's own compiler and linker for windows/386 and windows/amd64 (golang-go):
                               every program once, default, stripped (-s -w) or unoptimised (-N -l)

    build_programs.py [BUILDER ...]   builds the named builders (all by default) into the cache
"""

import hashlib
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written beside the scripts
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, "programs")

# (optimisation, GUI, stripped), in turn for the sources of even and of odd index.
MINGW_VARIANTS = ((("-O0", False, False), ("-O2", True, True), ("-Os", False, True)),
                  (("-O0", True, True), ("-O2", False, False), ("-Os", True, False)))
GO_VARIANTS = ((), ("-ldflags=-s -w",), ("-gcflags=-N -l",))

BUILDERS = {
    "mingw-i686": ("mingw", "i686-w64-mingw32"),
    "mingw-x86_64": ("mingw", "x86_64-w64-mingw32"),
    "go-386": ("go", "386"),
    "go-amd64": ("go", "amd64"),
}


def say(*args):
    print(*args, file=sys.stderr, flush=True)


def sources(kind):
    folder = SOURCES if kind == "mingw" else os.path.join(SOURCES, "go")
    suffixes = (".c", ".cpp") if kind == "mingw" else (".go",)
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(suffixes))


def fingerprint(kind, target):
    h = hashlib.sha256(f"{kind} {target}".encode())
    for path in sources(kind) + [os.path.abspath(__file__)]:
        with open(path, "rb") as f:
            h.update(os.path.basename(path).encode() + b"\0" + f.read())
    return h.hexdigest()


def mingw_commands(target, out):
    for i, source in enumerate(sources("mingw")):
        stem, suffix = os.path.splitext(os.path.basename(source))
        cplusplus = suffix == ".cpp"
        for opt, gui, strip in MINGW_VARIANTS[i % 2]:
            name = f"{stem}{opt}{'-gui' if gui else ''}{'-s' if strip else ''}.exe"
            compiler = f"{target}-{'g++' if cplusplus else 'gcc'}"
            command = [compiler, opt, "-o", os.path.join(out, name), source, "-lgdi32"]
            if cplusplus:
                command[1:1] = ["-std=c++17", "-static-libgcc", "-static-libstdc++"]
            if gui:
                command.append("-mwindows")
            if strip:
                command.append("-s")
            yield name, command, None


def go_commands(arch, out, cache):
    env = dict(os.environ, GOOS="windows", GOARCH=arch, GO111MODULE="off", GOPROXY="off",
               CGO_ENABLED="0", GOCACHE=os.path.join(cache, "go-build"), GOFLAGS="-trimpath")
    for i, source in enumerate(sources("go")):
        stem = os.path.splitext(os.path.basename(source))[0]
        flags = GO_VARIANTS[i % len(GO_VARIANTS)]
        tag = {(): "", ("-ldflags=-s -w",): "-s", ("-gcflags=-N -l",): "-N"}[flags]
        name = f"{stem}{tag}.exe"
        yield name, ["go", "build", *flags, "-o", os.path.join(out, name), source], env


def build(root, builder):
    """Builds one builder's programs into <root>/x/<builder>; True when they are there."""
    kind, target = BUILDERS[builder]
    out = os.path.join(root, "x", builder)
    stamp = os.path.join(out, ".built")
    want = fingerprint(kind, target)
    if os.path.exists(stamp) and open(stamp).read().strip() == want:
        return True
    tool = f"{target}-gcc" if kind == "mingw" else "go"
    if shutil.which(tool) is None:
        say(f"{builder}: {tool} is missing (scripts/install-bench-deps.sh --families installs it); left out")
        return False
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    commands = mingw_commands(target, out) if kind == "mingw" else go_commands(target, out, root)
    for name, command, env in commands:
        done = subprocess.run(["nice", *command], capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            say(f"{builder}: {name} failed: {done.stderr.strip()[-400:]}")
            return False
    with open(stamp, "w") as f:
        f.write(want + "\n")
    say(f"{builder}: built {len(os.listdir(out)) - 1} programs in {out}")
    return True


def main():
    sys.path.insert(0, HERE)
    import gather
    wanted = sys.argv[1:] or list(BUILDERS)
    unknown = [b for b in wanted if b not in BUILDERS]
    if unknown:
        sys.exit(f"unknown builder(s) {', '.join(unknown)}; known: {', '.join(BUILDERS)}")
    root = gather.cache_dir()
    ok = [build(root, b) for b in wanted]
    sys.exit(0 if all(ok) else 1)


if __name__ == "__main__":
    main()
