#!/bin/sh
# Installs what the fuzz build needs when it is missing (Debian): clang, the
# libFuzzer and sanitizer runtimes, cmake, Capstone for the decoder and
# libcrypto for SHA-256.
set -e
missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v clang++ >/dev/null 2>&1 || missing="$missing clang"
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 ||
  missing="$missing libclang-rt-dev"
# The program's instruction decoder.
command -v pkg-config >/dev/null 2>&1 || missing="$missing pkg-config"
[ -f /usr/include/capstone/capstone.h ] || missing="$missing libcapstone-dev"
[ -f /usr/include/nlohmann/json.hpp ] || missing="$missing nlohmann-json3-dev"
[ -f /usr/include/openssl/evp.h ] || missing="$missing libssl-dev"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq $missing
