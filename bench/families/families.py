"""The families of the benchmark: real executables from Debian packages that share start-up code.

A family is a set of files built by one toolchain whose start-up code is the same function. Members are
the files of the family's packages that match its path patterns *and* whose bytes at the start hold the
family's entry code (the `code` pattern: the first instructions of that function, operand bytes that the
disassembly shows to vary written as ??). A file under the patterns with other entry code belongs to
another family and goes to the pool of clean files. `evidence` says, from the disassembly of the members
(objdump; wine's files carry their symbol names), which function that is and why the files belong
together; `python3 bench/families/gather.py --evidence` prints every member's entry bytes again.

`start` is what the program is given to reach the shared code: nothing for the plain entry, a macro
that follows the entry's jump or call, or /GOTO for a fixed position. The baseline rule always takes the
32 bytes at the entry point (at the start position where a family has no entry code).

Families with `built` are the project's own programs (programs/), compiled by build_programs.py with
a real toolchain of Debian into the cache; their entry is a stub (a jump or call) before the shared
start-up code, and they are measured with /MACRO? searching the walk to it.
"""

from dataclasses import dataclass, field


@dataclass(frozen=True)
class Package:
    name: str     # Debian package
    arch: str     # "amd64", "i386" or "all"

    @property
    def spec(self) -> str:
        return self.name if self.arch in ("amd64", "all") else f"{self.name}:{self.arch}"

    @property
    def dirname(self) -> str:
        return f"{self.name}_{self.arch}"


@dataclass(frozen=True)
class Family:
    name: str
    kind: str                      # what the program calls the files: PE32+, PE32, NE
    packages: tuple                # Package, ...
    globs: tuple                   # path patterns inside the unpacked packages
    code: str                      # entry code, hex with ?? for bytes that vary among members
    start: tuple = ()              # the program's start options
    exclude: tuple = ()            # path patterns taken out again
    goto: int | None = None        # a fixed start position (NE fonts: no entry code)
    cap: int = 0                   # members scanned at most (a seeded sample); 0: all
    built: tuple = ()              # builders of build_programs.py whose output the globs name
    evidence: str = field(default="", compare=False)


WINE64 = Package("libwine", "amd64")
WINE32 = Package("libwine", "i386")
W64 = "libwine_amd64/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/"
W32 = "libwine_i386/usr/lib/i386-linux-gnu/wine/i386-windows/"
MINGW64 = Package("gcc-mingw-w64-x86-64-win32-runtime", "amd64")
MINGW32 = Package("gcc-mingw-w64-i686-win32-runtime", "amd64")
ZLIB = Package("libz-mingw-w64", "all")
NSIS = Package("nsis-common", "all")
NSIS_DIR = "nsis-common_all/usr/share/nsis/"
FONTS = Package("fonts-wine", "all")

WINE_EXE64_CODE = "57 56 53 48 83 EC 20 B9 01 00 00 00 E8"
WINE_EXE32_CODE = "55 89 E5 57 56 53 83 E4 F0 83 EC 10 C7 04 24 01 00 00 00 E8"

MINGW_EXE32 = "mingw-i686/"
MINGW_EXE64 = "mingw-x86_64/"

FAMILIES = (
    Family(
        "wine-exe64", "PE32+", (WINE64,), (W64 + "*.exe", W64 + "*.com"), WINE_EXE64_CODE,
        evidence="""wine's PE32+ programs, built by winegcc with mingw-w64: the entry is winecrt0's
mainCRTStartup or wmainCRTStartup (the same code; the wide form calls the wide CRT functions):
push rdi/rsi/rbx; sub rsp,20h; mov ecx,1; call _configure_(narrow|wide)_argv; six more calls of the
CRT's import thunks, the PEB read (mov rax,gs:[30h]...), call main; call exit. Only the rel32 of the
calls varies with the layout of each program's thunks (7Fh in 84 of them, 15Fh in 17, FFh in one).
chcp.com is such a program too; ntoskrnl.exe starts with DllMainCRTStartup (a library's entry)."""),
    Family(
        "wine-exe64-thunks", "PE32+", (WINE64,), (W64 + "*.exe", W64 + "*.com"), WINE_EXE64_CODE,
        start=("/MACRO12k",),
        evidence="""The same programs, followed through the first call (/MACRO12k: the E8 at entry+12): the
import thunk of _configure_(narrow|wide)_argv, jmp qword [rip+disp32] padded with nops, and the next
thunks of the CRT imports that the linker put after it. Shared code of the thunk table: opcodes FF 25,
the displacement of each thunk differs with the import table's place."""),
    Family(
        "wine-exe32", "PE32", (WINE32,), (W32 + "*.exe", W32 + "*.com"), WINE_EXE32_CODE,
        evidence="""wine's PE32 programs (wine32, i386): winecrt0's _mainCRTStartup / _wmainCRTStartup:
push ebp; mov ebp,esp; push edi/esi/ebx; and esp,-16; sub esp,10h; mov dword [esp],1; call
__configure_(narrow|wide)_argv; the CRT calls, the PEB read through fs:[18h], call _main, call _exit.
The rel32 of the calls vary; the thunks are jmp [abs32] whose address is image-base dependent."""),
    Family(
        "wine-exe32-thunks", "PE32", (WINE32,), (W32 + "*.exe", W32 + "*.com"), WINE_EXE32_CODE,
        start=("/MACRO19k",),
        evidence="""The same programs through the first call (/MACRO19k: the E8 at entry+19): the import
thunk jmp dword [abs32] (FF 25) of __configure_(narrow|wide)_argv with its nop fill, then the next
thunks. The absolute address of each thunk's import slot differs from program to program."""),
    Family(
        "wine-dll64", "PE32+", (WINE64,), (W64 + "*",), "48 83 EC 28 E8 ?? ?? ?? ?? 48 83 C4 28 C3",
        cap=120,
        evidence="""wine's PE32+ libraries (.dll, .acm, .cpl, .drv, .ocx, .sys, ...): winecrt0's
DllMainCRTStartup: sub rsp,28h; call DllMain; add rsp,28h; ret, 14 bytes, then whatever function the
linker put next (often winecrt0's DllMain: push rbx; sub rsp,20h; call [rip+disp] ..., else the
library's own code). ntoskrnl.exe has this entry too. Files whose entry is elsewhere (resource-only
files with entry RVA 0, kernelbase.dll and the drivers with their own entry) are not members. A
seeded sample of 120 of the ~560 is scanned."""),
    Family(
        "wine-dll32", "PE32", (WINE32,), (W32 + "*",),
        "8D 4C 24 04 83 E4 F0 FF 71 FC 55 89 E5 51 83 EC ?? 8B 01 8B 51 04 8B 49 08",
        cap=120,
        evidence="""wine's PE32 libraries: winecrt0's _DllMainCRTStartup@12, realigning the stack (lea
ecx,[esp+4]; and esp,-16; push [ecx-4]; push ebp; mov ebp,esp; push ecx; sub esp,14h), copying the three
arguments, call _DllMain@12, then leave and ret 0Ch: 54 bytes, then the library's next function. The
16-bit modules (.dll16, .exe16, ...) are PE32 libraries with the same entry and belong here too; the
first 32 bytes at the entry are the same in every member. A seeded sample of 120 is scanned."""),
    Family(
        "mingw-dll64", "PE32+", (MINGW64, ZLIB, NSIS),
        ("gcc-mingw-w64-x86-64-win32-runtime_amd64/usr/lib/gcc/x86_64-w64-mingw32/*/*.dll",
         "gcc-mingw-w64-x86-64-win32-runtime_amd64/usr/lib/gcc/x86_64-w64-mingw32/*/adalib/*.dll",
         "libz-mingw-w64_all/usr/x86_64-w64-mingw32/lib/*.dll",
         NSIS_DIR + "Plugins/amd64-unicode/*.dll"),
        "48 8B 05 ?? ?? ?? ?? C7 00 00 00 00 00 E9", start=("/MACRO13r",),
        evidence="""DLLs linked by mingw-w64's gcc with its CRT (dllcrt2.o): GCC's runtime libraries,
zlib1.dll and NSIS's Math plug-in. The entry DllMainCRTStartup is mov rax,[rip+__mingw_app_type];
mov dword [rax],0; jmp __DllMainCRTStartup; /MACRO13r follows that jump to the CRT's
__DllMainCRTStartup (push r12/rbp/rdi/rsi/rbx; sub rsp,20h; the reason code tests; the calls of
_CRT_INIT, DllMain and the TLS callbacks), shared code whose RIP-relative operands vary by library."""),
    Family(
        "mingw-dll32", "PE32", (MINGW32, ZLIB, NSIS),
        ("gcc-mingw-w64-i686-win32-runtime_amd64/usr/lib/gcc/i686-w64-mingw32/*/*.dll",
         "gcc-mingw-w64-i686-win32-runtime_amd64/usr/lib/gcc/i686-w64-mingw32/*/adalib/*.dll",
         "libz-mingw-w64_all/usr/i686-w64-mingw32/lib/*.dll",
         NSIS_DIR + "Plugins/x86-*/*.dll"),
        "83 EC 0C C7 05 ?? ?? ?? ?? 00 00 00 00 8B 4C 24 18 8B 54 24 14 8B 44 24 10 E8",
        evidence="""The same toolchain for i686: _DllMainCRTStartup@12 is sub esp,0Ch; mov dword
[__mingw_app_type],0 (an absolute address: each library has its own image base); load the three
arguments; call ___DllMainCRTStartup; add esp,0Ch; ret 0Ch; then the alignment fill and the next CRT
function. GCC's i686 runtime libraries, zlib1.dll and NSIS's Math plug-in (ANSI and Unicode)."""),
    Family(
        "nsis-stub32", "PE32", (NSIS,), (NSIS_DIR + "Stubs/*-x86-*",),
        "55 89 E5 57 56 8D B5 ?? ?? ?? ?? 53 81 EC ?? ?? ?? ?? C7 04 24 01 80 00 00 FF 15",
        evidence="""NSIS's installer stubs for x86 (exehead, zlib/bzip2/lzma, solid or not, ANSI or
Unicode), linked without a CRT so that the entry is NSIS's WinMain: push ebp; mov ebp,esp; push
edi/esi; lea esi,[ebp-X]; push ebx; sub esp,Y; mov dword [esp],8001h; call [SetErrorMode]; ...
The frame sizes X and Y differ between the ANSI and the Unicode builds, the import slots with the
compressor's layout."""),
    Family(
        "nsis-plugin32", "PE32", (NSIS,), (NSIS_DIR + "Plugins/x86-*/*.dll",),
        "55 89 E5 8B 45 08 5D A3 ?? ?? ?? ?? B8 01 00 00 00 C2 0C 00",
        evidence="""NSIS's x86 plug-ins (ANSI and Unicode) whose entry is the plug-ins' one-line DllMain,
built without a CRT: push ebp; mov ebp,esp; mov eax,[ebp+8]; pop ebp; mov [g_hInstance],eax; mov
eax,1; ret 0Ch: 20 bytes, then the plug-in's first exported function. Banner, BgImage, Dialer, Math,
System, TypeLib and UserInfo start otherwise and are not members."""),
    Family(
        "gnu-efi64", "PE32+",
        (Package("shim-unsigned", "amd64"), Package("systemd-boot-efi", "amd64"),
         Package("refind", "amd64"), Package("efitools", "amd64")),
        ("shim-unsigned_amd64/usr/lib/shim/*.efi", "systemd-boot-efi_amd64/usr/lib/systemd/boot/efi/*x64*",
         "refind_amd64/usr/share/refind/refind/*.efi", "refind_amd64/usr/share/refind/refind/*/*.efi",
         "efitools_amd64/usr/lib/efitools/x86_64-linux-gnu/*.efi"),
        "48 83 EC 08 51 52 48 8D 3D ?? ?? ?? ?? 48 8D 35 ?? ?? ?? ?? 59 5A 51 52 E8",
        evidence="""EFI applications and drivers linked with gnu-efi (shim, systemd-boot and its kernel
stub, rEFInd and its file-system drivers, efitools): the entry is gnu-efi's crt0 _start: sub rsp,8;
push rcx/rdx; lea rdi,[rip+ImageBase]; lea rsi,[rip+_DYNAMIC]; pop rcx/rdx; push rcx/rdx; call
_relocate; pop rcx/rdx; test rax,rax; jne; call efi_main ... ret. The RIP-relative displacements and
the call targets differ with each image's size."""),
    Family(
        "wine-fonts-ne", "NE", (FONTS,), ("fonts-wine_all/usr/share/wine/fonts/*.fon",),
        "0E 1F BA 0E 00 B4 09 CD 21 B8 01 4C CD 21", goto=0x40, start=("/GOTO64",),
        evidence="""wine's bitmap fonts, NE files written by wine's sfnt2fon. A font has no code of its
own (entry CS 0): the code all of them share is the real-mode DOS stub at 40h (push cs; pop ds; mov
dx,0Eh; mov ah,9; int 21h; mov ax,4C01h; int 21h and its message), reached by /GOTO64 so that the rule
still demands an NE file; the signature's 80 positions reach into the NE header at 80h."""),
    Family(
        "mingw-exe32", "PE32", (), (MINGW_EXE32 + "*.exe",), "C7 05 ?? ?? ?? ?? ?? 00 00 00 E9",
        built=("mingw-i686",),
        evidence="""The project's 18 programs (13 C, 5 C++) built by Debian's i686-w64-mingw32-gcc/g++ 12
(mingw-w64 CRT crt2.o), each in three variants of -O0/-O2/-Os, console or -mwindows, stripped or
not: 54 EXE files. The entry is a 15-byte stub: _mainCRTStartup is mov dword [__mingw_app_type],0;
jmp ___tmainCRTStartup (C7 05 abs32 imm32, E9 rel32); _WinMainCRTStartup the same with 1. The
absolute address of __mingw_app_type varies with each program's data (23 forms among 54). Behind the
jmp is ___tmainCRTStartup (push ebp; mov ebp,esp; push edi/esi/ebx; sub esp,...; the TLS and
start-up lock loop, the calls of _pei386_runtime_relocator, __mingw_init..., main), the same code
in every program with its absolute addresses and rel32 calls relocated; nothing else is shared at
the entry: the next function (_atexit) is 16 bytes later."""),
    Family(
        "mingw-exe64", "PE32+", (NSIS,), (MINGW_EXE64 + "*.exe", NSIS_DIR + "Contrib/UIs/*.exe"),
        "48 83 EC 28 48 8B 05 ?? ?? ?? ?? C7 00 ?? 00 00 00 E8", built=("mingw-x86_64",),
        evidence="""The same 18 programs by x86_64-w64-mingw32-gcc/g++ 12: 54 PE32+ files. The entry
mainCRTStartup (WinMainCRTStartup) is sub rsp,28h; mov rax,[rip+.refptr.__mingw_app_type]; mov
dword [rax],0 (1 for GUI); call __tmainCRTStartup; nop; nop; add rsp,28h; ret: a 29-byte stub whose
only jump is the call (E8 rel32 at entry+17) into __tmainCRTStartup, the CRT's start-up code shared
by every program (RIP-relative operands and call distances vary with the layout). NSIS's seven UI
resource programs (Contrib/UIs/*.exe, "GCC: (GNU) 12-win32" in their comment section) were linked
by Debian with the same toolchain, WinMainCRTStartup at their entry: members too, 61 in all."""),
    Family(
        "go-exe64", "PE32+", (), ("go-amd64/*.exe",), "E9 ?? ?? ?? ?? CC CC CC", built=("go-amd64",),
        evidence="""The project's 13 Go programs built by Debian's Go 1.19 for windows/amd64 (its own
compiler and linker, no CRT), default, stripped (-s -w) or unoptimised (-N -l). The entry
_rt0_amd64_windows is a single jmp _rt0_amd64 (E9 rel32, then int3 fill); _rt0_amd64 is mov
rdi,[rsp]; lea rsi,[rsp+8]; jmp runtime.rt0_go (E9 rel32): a second 14-byte stub. runtime.rt0_go
is the shared code (mov rax,rdi; mov rbx,rsi; sub rsp,28h; and rsp,-16; ... lea rdi,[runtime.g0];
cpuid ...), its RIP-relative displacements varying with each program's size: /MACROr9r leads there.
The linker puts the runtime's sigtramp (assembly, the same in every program) right after the entry's
jump and its fill, at entry+20h: shared code too, which /MACRO? reaches in one step (185r: a jmp
inside sigtramp)."""),
    Family(
        "go-exe32", "PE32", (), ("go-386/*.exe",), "E9 ?? ?? ?? ?? CC CC CC", built=("go-386",),
        evidence="""The same programs for windows/386: _rt0_386_windows is jmp _rt0_386 (E9 rel32);
_rt0_386 (sub esp,8; mov eax,[esp+8]; lea ebx,[esp+0Ch]; mov [esp],eax; mov [esp+4],ebx; jmp
runtime.rt0_go) leads on to runtime.rt0_go, whose absolute addresses (the g0 and m0 structures)
vary with the program. Here too sigtramp follows the entry (at entry+10h); /MACRO? takes 69j, its
jne after cmp edx,0."""),
)
