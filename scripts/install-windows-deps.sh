#!/bin/sh
# Installs what the Windows build and its tests need when it is missing
# (Debian): the mingw-w64 cross compiler, wine with its 64-bit loader, and
# dpkg-source, which unpacks the source package of Capstone.
set -e
missing=""
command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || missing="$missing g++-mingw-w64-x86-64"
command -v wine >/dev/null 2>&1 || missing="$missing wine"
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || missing="$missing wine64"
command -v dpkg-source >/dev/null 2>&1 || missing="$missing dpkg-dev"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
