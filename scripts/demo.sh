#!/bin/sh
# Runs varnoxel on the sample files the project ships.
set -e
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cd "$(dirname "$0")/../samples"
"$BIN" /NOCFG /EXT /OVER /MACROj "*.COM" || true
