# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Four test processes a core: most cases spend their time waiting for a simulated camera's frame
# or a timer on the scaled clock (on two cores the address-sanitizer suite kept them 66% busy with
# three a core and took 680 s, 78% with four and 576 s), and they hold to their bounds on a loaded
# machine.
TEST_JOBS ?= $(shell echo $$(( 4 * $$(nproc) )))
CTEST_FLAGS ?= --output-on-failure -j $(TEST_JOBS) --timeout 300
# ThreadSanitizer's as many: a third of their time is spent waiting on the scaled clock.
TSAN_CTEST_FLAGS ?= --output-on-failure -j $(TEST_JOBS) --timeout 300
# Every tree compiles its targets' files in batches (cmake/UnityBuild.cmake names the files
# compiled alone): a third of the CPU time of one compile per file.
UNITY = -DCMAKE_UNITY_BUILD=ON
# The sanitizer trees (compiled at -O1 by CMakeLists.txt): tests and the library only.
SANITIZER_TREE = -G Ninja $(UNITY) -DCMAKE_BUILD_TYPE=Debug -DZORVEX_BENCH=OFF -DZORVEX_WERROR=ON
# ThreadSanitizer builds and runs the programs whose tests carry the `threads` label.
TSAN_TARGETS = zorvex_threaded_tests zorvex_x2_tests zorvex_x2_host

.PHONY: deps configure build build-plain test test-asan test-release test-tsan fuzz bench demo clean

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B build -G Ninja $(UNITY) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVEX_WERROR=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build build -j $(JOBS)

# Every test, under the address and undefined-behaviour sanitizers: what a test catches in the
# optimised build it catches there too, and the suite runs once rather than twice.
test: deps
	@cmake -S . -B build-asan $(SANITIZER_TREE) -DZORVEX_SANITIZE=address,undefined $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest $(CTEST_FLAGS)

test-asan: test

# Every test in the optimised build (quicker; the sanitizers' checks left out).
test-release: build
	@cd build && ctest $(CTEST_FLAGS)

# TSAN_SKIP=frames leaves out the suites that check whole-sensor frames beside the reader (CI does).
TSAN_SKIP ?=
test-tsan: deps
	@cmake -S . -B build-tsan $(SANITIZER_TREE) -DZORVEX_SANITIZE=thread $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ctest $(TSAN_CTEST_FLAGS) -L threads $(if $(TSAN_SKIP),-LE $(TSAN_SKIP))

# The fuzz targets under clang (library and targets only), each run FUZZ_SECONDS from its corpus.
FUZZ_SECONDS ?= 5
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja $(UNITY) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DZORVEX_FUZZ=ON -DZORVEX_BENCH=OFF -DZORVEX_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target zorvex_fuzz
	@./scripts/run_fuzz.sh build-fuzz/tests/fuzz tests/fuzz/corpus $(FUZZ_SECONDS)

# The library, the simulator, the plug-in, the example and the benchmarks with each file compiled on
# its own: a unity batch lends a file the includes of the files before it, so only this tree shows
# a file that does not include what it uses. Neither optimised nor with debug information, as
# nothing runs here. The tests stay in the sanitizer trees' batches: their precompiled header lends
# every test file gtest and the standard headers in any tree, and compiling the 270 test files one
# by one took 20 CPU-minutes, two thirds of this tree. PLAIN_TESTS=ON builds them here too.
PLAIN_TESTS ?= OFF
build-plain: deps
	@cmake -S . -B build-plain -G Ninja -DCMAKE_UNITY_BUILD=OFF -DCMAKE_BUILD_TYPE=None -DZORVEX_WERROR=ON \
	  -DZORVEX_TESTS=$(PLAIN_TESTS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-plain -j $(JOBS)

bench: build
	@./build/bench/zorvex_bench --benchmark_counters_tabular=true

# The sample capture alone, against a simulated camera when none is attached.
DEMO_PNG ?= build/sample_capture.png
demo: configure
	@cmake --build build -j $(JOBS) --target sample_capture
	@./build/examples/sample_capture $(DEMO_PNG)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-plain
