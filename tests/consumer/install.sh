#!/bin/sh
# Installs the build tree into a fresh scratch prefix: install.sh BUILD_DIR PREFIX
set -eu
build=$1 prefix=$2
rm -rf "$prefix"
"${CMAKE:-cmake}" --install "$build" --prefix "$prefix"
