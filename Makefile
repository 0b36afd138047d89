# make run   : install what is missing, build, start Vendrolix
# make test  : install what is missing (Xvfb and the test oracles too), build with sanitizers,
#              run every test under Xvfb (-noreset: the shared server must not reset itself
#              in the moment between two test programs when no client is connected)
# make bench : Release build of the benchmarks, then run them
JOBS ?= $(shell nproc)
TEST_DIR := build/test
REL_DIR := build/release
BENCH_DIR := build/bench
SUPP := $(CURDIR)/tools/lsan.supp

.PHONY: run test bench build deps-build deps-all clean

deps-build:
	@tools/install-deps.sh build

deps-all:
	@tools/install-deps.sh all

build: deps-build
	cmake -S . -B $(REL_DIR) -DCMAKE_BUILD_TYPE=Release -DVX_TESTS=OFF
	cmake --build $(REL_DIR) -j $(JOBS)

run: build
	./$(REL_DIR)/Vendrolix

test: deps-all
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_init_order=1 \
	  LSAN_OPTIONS=suppressions=$(SUPP):print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  NO_AT_BRIDGE=1 \
	  xvfb-run -a -s "-noreset -screen 0 1600x1200x24" ctest --output-on-failure -j $(JOBS)

bench: deps-all
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DVX_TESTS=OFF -DVX_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cd $(BENCH_DIR) && NO_AT_BRIDGE=1 xvfb-run -a -s "-noreset -screen 0 1280x1024x24" ../../bench/run.sh

clean:
	rm -rf build
