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
if [ "${1:-}" = "--tests" ]; then
  [ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
  # The signature tests load the rules the program writes into the real scanners.
  command -v yara >/dev/null 2>&1 || missing="$missing yara"
  command -v clamscan >/dev/null 2>&1 || missing="$missing clamav"
  command -v as >/dev/null 2>&1 || missing="$missing binutils"
fi
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
