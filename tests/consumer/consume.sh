#!/bin/sh
# Builds and runs applications against an installed vyfi, as their authors would:
#   consume.sh cmake|pkg-config|cxx|tool PREFIX WORK_DIR SAMPLES_DIR
#   consume.sh subdirectory SOURCE_DIR WORK_DIR SAMPLES_DIR
# CC, CXX and CFLAGS (the sanitizers of the build under test) are passed to the compilers.
set -eu
how=$1 prefix=$2 work=$3 samples=$4
here=$(cd "$(dirname "$0")" && pwd)
cc=${CC:-cc}
cflags=${CFLAGS:-}
rm -rf "$work"
mkdir -p "$work"
unset LD_LIBRARY_PATH

fail() { echo "$how: $*" >&2; exit 1; }

# Each consumer must load the libraries from the prefix, found by its run path alone.
check_loaded_from_prefix() {
    for lib in libvy_fi.so libvy_ut.so; do
        ldd "$1" | grep -q "$lib[.0-9]* => $prefix/" ||
            fail "$1 does not load $lib from $prefix: $(ldd "$1")"
    done
}

# The IDs are the library's contract; the names may change wording.
check_ids() {
    out=$("$@") || fail "$* failed: $out"
    ids=$(printf '%s\n' "$out" | awk '{print $1}' | tr '\n' ' ')
    [ "$ids" = "1503 1544 1571 " ] || fail "IDs '$ids', not '1503 1544 1571 ': $out"
}
samples_args="$samples/picture.gif $samples/drawing.dxf $samples/cursor.xbm"

case $how in
cmake)
    "${CMAKE:-cmake}" -S "$here" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" -DVYFI_EXPECTED_PREFIX="$prefix" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "configure failed"; }
    "${CMAKE:-cmake}" --build "$work" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build failed"; }
    check_loaded_from_prefix "$work/consumer"
    # shellcheck disable=SC2086
    check_ids "$work/consumer" $samples_args
    "$work/consumer" --version || fail "versions differ"
    ;;
subdirectory)
    # The source tree as a part of the application: prefix is the source directory here.
    "${CMAKE:-cmake}" -S "$here" -B "$work" -DVYFI_SOURCE_DIR="$prefix" -DCMAKE_C_COMPILER="$cc" \
        >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure failed"; }
    "${CMAKE:-cmake}" --build "$work" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build failed"; }
    [ ! -e "$work/vyfi/tests" ] || fail "a project that includes vyfi builds vyfi's tests"
    prefix=$work/vyfi
    check_loaded_from_prefix "$work/consumer"
    # shellcheck disable=SC2086
    check_ids "$work/consumer" $samples_args
    "$work/consumer" --version || fail "versions differ"
    ;;
pkg-config)
    pc=$(find "$prefix" -name vyfi.pc)
    [ -n "$pc" ] || fail "no vyfi.pc under $prefix"
    PKG_CONFIG_PATH=$(dirname "$pc")
    export PKG_CONFIG_PATH
    libdir=$(pkg-config --variable=libdir vyfi)
    # shellcheck disable=SC2046,SC2086
    $cc $cflags -std=c11 -Wall -Wextra -Werror -o "$work/consumer" "$here/consumer.c" \
        -DVYFI_PACKAGE_VERSION="\"$(pkg-config --modversion vyfi)\"" \
        $(pkg-config --cflags --libs vyfi) -Wl,-rpath,"$libdir"
    check_loaded_from_prefix "$work/consumer"
    # shellcheck disable=SC2086
    check_ids "$work/consumer" $samples_args
    "$work/consumer" --version || fail "versions differ"
    # Every library the shared objects need, beyond the compiler's own run time, is named by
    # the .pc files, so that a static link from them would be complete.
    static=$(pkg-config --libs --static vyfi)
    for so in "$libdir"/libvy_fi.so.? "$libdir"/libvy_ut.so.?; do
        for needed in $(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            case $needed in
            libvy_*|libc.so*|libm.so*|libstdc++.so*|libgcc_s.so*|ld-linux*|libasan.so*|libubsan.so*|libtsan.so*) continue ;;
            esac
            l=$(printf '%s' "$needed" | sed 's/^lib//; s/\.so.*//')
            case " $static " in
            *" -l$l "*) ;;
            *) fail "$so needs $needed, which 'pkg-config --libs --static vyfi' ($static) leaves out" ;;
            esac
        done
    done
    # Every installed header compiles on its own as C.
    for h in "$prefix"/include/vyfi/*.h; do
        printf '#include <vyfi/%s>\n' "$(basename "$h")" >"$work/one.c"
        # shellcheck disable=SC2046,SC2086
        $cc $cflags -std=c11 -Wall -Wextra -Werror -c -o "$work/one.o" "$work/one.c" $(pkg-config --cflags vyfi) ||
            fail "<vyfi/$(basename "$h")> does not compile on its own"
    done
    ;;
cxx)
    # The C++ header in C++17 and C++20 over the shared libraries, and the C consumer linked
    # against the static ones, which then loads no libvy_* at all.
    "${CMAKE:-cmake}" -S "$here/cxx" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$cflags" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "configure failed"; }
    "${CMAKE:-cmake}" --build "$work" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build failed"; }
    for std in 17 20; do
        check_loaded_from_prefix "$work/consumer$std"
        # shellcheck disable=SC2086
        check_ids "$work/consumer$std" $samples_args
    done
    ! ldd "$work/consumer_static" | grep -q libvy_ || fail "the static consumer loads $(ldd "$work/consumer_static" | grep libvy_)"
    # shellcheck disable=SC2086
    check_ids "$work/consumer_static" $samples_args
    "$work/consumer_static" --version || fail "versions differ"
    ;;
tool)
    check_loaded_from_prefix "$prefix/bin/vyfi"
    out=$("$prefix/bin/vyfi" --format=tsv "$samples/picture.gif") || fail "vyfi failed: $out"
    case $out in 1503*) ;; *) fail "vyfi said '$out' for picture.gif" ;; esac
    if [ -f "$samples/../doc/vyfi.1" ]; then
        [ -f "$prefix/share/man/man1/vyfi.1" ] || fail "the manual is not installed"
    fi
    ;;
*)
    fail "unknown way of consuming"
    ;;
esac
