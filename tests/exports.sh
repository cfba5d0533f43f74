#!/bin/sh
# The shared libraries export exactly the names of their public interface.
set -eu
lib=$1 expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if [ "$actual" != "$(sort "$expected")" ]; then
    echo "exported names of $lib differ from $expected:"
    printf '%s\n' "$actual" | diff "$expected" - || true
    exit 1
fi
