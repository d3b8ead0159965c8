# The two commands of the project (see README.md), and the benchmarks.
BUILD_TEST ?= build/test
BUILD_RUN  ?= build/release
BUILD_RELTEST ?= build/reltest
BUILD_BENCH ?= build/bench
JOBS ?= $(shell nproc)

.PHONY: deps test run bench bench-full build-bench build-test build-reltest build-run clean

deps:
	@scripts/install-deps

build-test: deps
	@cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=ON -DKORVEL_BUILD_TESTS=ON -DKORVEL_WERROR=ON >/dev/null
	@cmake --build $(BUILD_TEST) -j $(JOBS)

# The build that make run ships, with its tests.
build-reltest: deps
	@cmake -S . -B $(BUILD_RELTEST) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=ON -DKORVEL_WERROR=ON >/dev/null
	@cmake --build $(BUILD_RELTEST) -j $(JOBS)

# The sanitizer tree: each test in a process of its own, then each test
# program whole, its tests shuffled and repeated; leaks fail a test. Then the
# tree that make run builds: each test program whole, shuffled, once.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test: build-test
	@start=$$(date +%s); \
	(cd $(BUILD_TEST) && $(SANITIZER_ENV) ctest --output-on-failure -j8 --timeout 300) && \
	$(SANITIZER_ENV) scripts/test-whole-programs $(BUILD_TEST) 8 && \
	echo "== sanitizer tree tested in $$(( $$(date +%s) - start )) s"
	@start=$$(date +%s); \
	$(MAKE) --no-print-directory build-reltest && \
	REPEAT=1 scripts/test-whole-programs $(BUILD_RELTEST) 8 && \
	echo "== RelWithDebInfo tree built and tested in $$(( $$(date +%s) - start )) s"

build-run: deps
	@cmake -S . -B $(BUILD_RUN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_RUN) -j $(JOBS)

run: build-run
	@$(BUILD_RUN)/bin/korvel-host

build-bench: deps
	@cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD_BENCH) -j $(JOBS)

# About ten minutes, ending with one summary table; bench-full adds the long
# and large rows (an hour or more). A failing benchmark fails either.
bench: build-bench
	@bench/run.sh quick $(BUILD_BENCH)

bench-full: build-bench
	@bench/run.sh full $(BUILD_BENCH)

clean:
	rm -rf build
