#!/bin/sh
# The libraries and the tool build on a machine without the test tools: libgsf's pkg-config
# file hidden, GoogleTest, Google Benchmark, Python and pybind11 out of reach.
#   bare.sh SOURCE_DIR WORK_DIR
# Once as the top-level project with -DVYFI_BUILD_TESTS=OFF, once inside an application
# (add_subdirectory), whose identification of a sample must then work.
set -eu
src=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/empty-pkgconfig"
fail() { echo "bare: $*" >&2; exit 1; }

# pkg-config itself stays (libmagic is optional too), but finds no module at all.
PKG_CONFIG_LIBDIR=$work/empty-pkgconfig PKG_CONFIG_PATH=
export PKG_CONFIG_LIBDIR PKG_CONFIG_PATH
pkg-config --exists libgsf-1 2>/dev/null && fail "libgsf-1 is still visible to pkg-config"
hide="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
      -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON"

# shellcheck disable=SC2086
"${CMAKE:-cmake}" -S "$src" -B "$work/top" -DVYFI_BUILD_TESTS=OFF $hide >"$work/top-configure.log" 2>&1 ||
    { cat "$work/top-configure.log"; fail "configure without the test tools failed"; }
"${CMAKE:-cmake}" --build "$work/top" -j 4 >"$work/top-build.log" 2>&1 ||
    { cat "$work/top-build.log"; fail "build without the test tools failed"; }
for f in libvy_fi.so libvy_ut.so libvy_fi.a libvy_ut.a vyfi; do
    [ -e "$work/top/$f" ] || fail "$f was not built"
done
[ ! -e "$work/top/tests" ] || fail "the tests' directory was configured"
out=$("$work/top/vyfi" -b "$src/samples/picture.gif") || fail "vyfi failed"
[ "$out" = "GIF image" ] || fail "vyfi said '$out' for picture.gif"

# shellcheck disable=SC2086
"${CMAKE:-cmake}" -S "$here" -B "$work/sub" -DVYFI_SOURCE_DIR="$src" $hide >"$work/sub-configure.log" 2>&1 ||
    { cat "$work/sub-configure.log"; fail "configure inside an application failed"; }
"${CMAKE:-cmake}" --build "$work/sub" -j 4 >"$work/sub-build.log" 2>&1 ||
    { cat "$work/sub-build.log"; fail "build inside an application failed"; }
"$work/sub/consumer" "$src/samples/picture.gif" | grep -q '^1503 ' || fail "the application's answer is wrong"
