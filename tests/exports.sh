#!/bin/sh
# The shared libraries export exactly the names of their public interface.
set -eu
lib=$1 expected=$2
# Sanitizer builds add their own bookkeeping symbols.
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^__odr_asan\.\|^__asan' | sort)
if [ "$actual" != "$(sort "$expected")" ]; then
    echo "exported names of $lib differ from $expected:"
    printf '%s\n' "$actual" | diff "$expected" - || true
    exit 1
fi
