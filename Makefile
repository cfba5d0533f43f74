# Thin wrapper over CMake: installs what the build needs, then configures, builds and runs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := cmake g++ make pkg-config libgsf-1-dev libglib2.0-dev googletest libgtest-dev libgmock-dev libbenchmark-dev binutils strace \
              pybind11-dev python3-dev python3-pytest python3-dask python3-distributed python3-pandas python3-setuptools
# vyfi: libmagic for --magic, libcrypto for --hash, Python for reading its CSV and JSON back
# (and as the HTTP client of the service's tests), groff for its man page.
PACKAGES   += libmagic-dev libssl-dev python3 groff-base
# vyfi serve: libmicrohttpd (LGPL-2.1+) for the service.
PACKAGES   += libmicrohttpd-dev
# libarchive: vyfi -z reads archives with it, and libvy_fi the ZIP containers of PRONOM's
# container signatures; the tests make their archives with the system's archivers.
PACKAGES   += libarchive-dev
TEST_PACKAGES := tar gzip bzip2 xz-utils zstd zip unzip p7zip-full cpio binutils genisoimage
PACKAGES   += $(TEST_PACKAGES)
# Sanitizers of the checking builds (the CMake option VYFI_SANITIZE; empty = none).
ASAN       := address;undefined
TSAN       := thread

# CMake's own makefiles recurse; their directory changes are noise.
MAKEFLAGS  += --no-print-directory

.PHONY: all deps build run test test-asan test-tsan bench bench-cli bench-python clean samples fuzz wasm bench-wasm

# The WebAssembly build (make wasm) and its tests: node runs the module, headless Chromium the page.
WASM_BUILD    ?= build-wasm
WASM_PACKAGES := emscripten nodejs
WEB_TEST_PACKAGES := chromium
# emscripten's optimiser runs on the system node, which finds Debian's node modules only here.
EMENV         := NODE_PATH=/usr/share/nodejs

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing Debian packages:$$missing"; \
	    echo "Install them with: sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYFI_SANITIZE=
	cmake --build $(BUILD) -j $(JOBS)

# Only the identifications (and any error of the build) are shown.
run: deps
	@echo "building $(BUILD)/vyfi"
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYFI_SANITIZE= >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target vyfi >/dev/null
	$(BUILD)/vyfi samples/*

test: build
	$(MAKE) wasm
	$(MAKE) deps PACKAGES="$(WEB_TEST_PACKAGES)"
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) test-asan

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVYFI_SANITIZE='$(ASAN)'
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The concurrency tests under ThreadSanitizer (not part of make test).
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYFI_BUILD_BENCHMARKS=OFF -DVYFI_SANITIZE='$(TSAN)'
	cmake --build build-tsan -j $(JOBS) --target fi_tests ut_tests pronom_tests
	TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/fi_tests --gtest_filter='*Concurrent*'
	TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/ut_tests --gtest_filter='*Concurrent*'
	TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/pronom_tests --gtest_filter='*Concurrent*'

bench: build
	$(BUILD)/bench/vyfi_bench

# vyfi against file(1) and a bare open + read + close on a generated collection of ~20,000 files.
bench-cli: build
	$(MAKE) deps PACKAGES="file time python3 tar gzip"
	bench/bench_cli.sh $(BUILD)

# The Python module against the CLI: identify_many on buffers, threads, and Dask on a tree.
bench-python: build
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 bench/bench_python.py --cli $(BUILD)/vyfi --samples samples

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz build-tsan build-python $(WASM_BUILD)

# The libraries as WebAssembly over the memory-only host, with the page: $(WASM_BUILD)/web is
# the directory to serve.
wasm:
	$(MAKE) deps PACKAGES="$(WASM_PACKAGES)"
	$(EMENV) emcmake cmake -S . -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release -Wno-dev >/dev/null
	$(EMENV) cmake --build $(WASM_BUILD) -j $(JOBS) --target vyfi_web

# The module's size and its speed in node against the native library on the same buffers.
bench-wasm: build wasm
	node bench/bench_wasm.js $(WASM_BUILD)/web $(BUILD)/bench/vyfi_bench_buffers samples

# Rewrites samples/ from the generator (the files are committed).
samples: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target vyfi_mksamples
	$(BUILD)/vyfi_mksamples samples

# Coverage-guided fuzzing under ASan and UBSan (clang's libFuzzer): fuzz_identify walks the
# whole table (seeded with the samples), fuzz_storage reaches the compound-file reader through
# the host (seeded with tests/fuzz/corpus-storage), fuzz_archive reads bytes as vyfi -z does
# (seeded with tests/fuzz/corpus-archive).  FUZZ_SECONDS bounds each run;
# FUZZ_TARGETS picks the targets.
FUZZ_SECONDS ?= 300
FUZZ_TARGETS ?= identify storage archive pronom_load pronom_match
fuzz:
	$(MAKE) deps PACKAGES="$(PACKAGES) clang"
	$(MAKE) deps PACKAGES="libclang-rt-$$(clang -dumpversion | cut -d. -f1)-dev"
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYFI_SANITIZE='$(ASAN)' \
	  -DVYFI_FUZZ=ON -DVYFI_BUILD_TESTS=OFF -DVYFI_BUILD_BENCHMARKS=OFF
	cmake --build build-fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	mkdir -p build-fuzz/corpus build-fuzz/corpus-storage build-fuzz/corpus-pronom
	cp tests/fuzz/corpus-pronom/* build-fuzz/corpus-pronom/
	for f in samples/*; do { printf '\000'; cat "$$f"; } > "build-fuzz/corpus/$$(basename "$$f")"; done
	cp tests/fuzz/corpus-storage/* build-fuzz/corpus-storage/
	mkdir -p build-fuzz/corpus-archive && cp tests/fuzz/corpus-archive/* build-fuzz/corpus-archive/
	for t in $(FUZZ_TARGETS); do \
	  case $$t in \
	    identify|pronom_match) corpus=build-fuzz/corpus; len=9000 ;; \
	    archive) corpus=build-fuzz/corpus-archive; len=65536 ;; \
	    pronom_load) corpus=build-fuzz/corpus-pronom; len=65536 ;; \
	    *) corpus=build-fuzz/corpus-storage; len=65536 ;; \
	  esac; \
	  build-fuzz/fuzz_$$t -max_len=$$len -timeout=10 -artifact_prefix=build-fuzz/$$t- -max_total_time=$(FUZZ_SECONDS) $$corpus || exit 1; \
	done
