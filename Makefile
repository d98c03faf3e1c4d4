# Thin front of the CMake build.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= 2

.PHONY: all build test demo page-screenshot sanitize clean deps test-deps

all: build

# The program needs a compiler and CMake; the tests need GoogleTest as well.
deps:
	@scripts/install-deps.sh
test-deps:
	@scripts/install-deps.sh --tests

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVNX_TESTS=OFF

# The program alone: no GoogleTest, no tests.
build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target varnoxel

test: $(BUILD)/CMakeCache.txt | test-deps
	cmake -S . -B $(BUILD) -DVNX_TESTS=ON > /dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | test-deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVNX_SANITIZE=ON

sanitize: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)/varnoxel $(BUILD)/demo

# The README's picture of the page (/PAGE), drawn by chromium: docs/page.png.
page-screenshot: build
	@scripts/make-page-screenshot.sh $(BUILD)/varnoxel docs/page.png

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

.PHONY: bench
bench: build
	@scripts/install-bench-deps.sh
	@bench/run.sh $(BUILD)/varnoxel $(BENCH_RUNS)

# Scan cost of the YARA rules on real files from Debian packages (fetched
# into a cache outside the tree): generated rule against a plain one.
.PHONY: bench-scan
bench-scan: build
	@scripts/install-bench-deps.sh
	@bench/scan_cost/run.sh $(BUILD)/varnoxel $(BENCH_RUNS)

# The clean set's cost (not a test): /CLEAN over a system folder against
# yara -r with the same rule, and peak memory over 10,000 and 100,000 files.
CLEAN_FOLDER ?= /usr/lib
.PHONY: bench-clean
bench-clean: build
	@scripts/install-bench-deps.sh
	@python3 bench/clean_set/run.py --varnoxel $(BUILD)/varnoxel --folder $(CLEAN_FOLDER)

# Generalisation of the YARA rules on real families from Debian packages (not a
# test; bench/families/). VARNOXEL is the program measured.
VARNOXEL ?= $(BUILD)/varnoxel
.PHONY: bench-families
bench-families: build
	@scripts/install-bench-deps.sh --families
	nice /usr/bin/python3 bench/families/bench.py --varnoxel $(VARNOXEL) $(FAMILIES_FLAGS)

# /MACRO? on the families of the generalisation benchmark: time, candidates
# tried, the macro found against the family's own start (needs the members
# gathered by bench/families/gather.py).
.PHONY: bench-macro
bench-macro: build
	@python3 bench/macro_search/run.py --varnoxel $(BUILD)/varnoxel

# Fuzzing (clang, libFuzzer): FUZZ_SECONDS per target; the replay runs the
# committed seed and regression inputs once each.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz fuzz-replay
fuzz:
	@JOBS=$(JOBS) fuzz/run.sh fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)
fuzz-replay:
	@JOBS=$(JOBS) fuzz/run.sh replay $(FUZZ_BUILD)

# Installs the program and its manual page under PREFIX; DESTDIR stages the tree.
PREFIX  ?= /usr/local
DESTDIR ?=
.PHONY: install uninstall
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
# Removes what install installed (the same PREFIX and DESTDIR).
uninstall: $(BUILD)/CMakeCache.txt
	@scripts/uninstall.sh $(BUILD) "$(PREFIX)" "$(DESTDIR)"

# The Windows program (mingw-w64) and its end-to-end tests under wine.
WIN_BUILD ?= build-win
.PHONY: test-windows
test-windows: $(BUILD)/CMakeCache.txt | test-deps
	cmake -S . -B $(BUILD) -DVNX_TESTS=ON > /dev/null
	@scripts/test-windows.sh $(WIN_BUILD) $(BUILD) $(JOBS)
