#!/bin/sh
# Installs what the build needs when it is missing (Debian); with --tests also
# what the tests need.
set -e
missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v pkg-config >/dev/null 2>&1 || missing="$missing pkg-config"
# The instruction decoder of /ASM, /OPER and /FUNC.
[ -f /usr/include/capstone/capstone.h ] || missing="$missing libcapstone-dev"
# SHA-256 of the reports: libcrypto.
[ -f /usr/include/openssl/evp.h ] || missing="$missing libssl-dev"
# The JSON report is built with this header-only library.
[ -f /usr/include/nlohmann/json.hpp ] || missing="$missing nlohmann-json3-dev"
if [ "${1:-}" = "--tests" ]; then
  [ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
  # The signature tests load the rules the program writes into the real scanners.
  command -v yara >/dev/null 2>&1 || missing="$missing yara"
  command -v clamscan >/dev/null 2>&1 || missing="$missing clamav"
  command -v as >/dev/null 2>&1 || missing="$missing binutils"
  # Every JSON report of the tests is checked against the schema by a real validator.
  /usr/bin/python3 -c 'import jsonschema' >/dev/null 2>&1 || missing="$missing python3-jsonschema"
  # The page of /PAGE is loaded in a real browser, headless.
  command -v chromium >/dev/null 2>&1 || missing="$missing chromium"
fi
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
