# Top-level wrapper around CMake.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
BENCH_BUILD ?= build-bench
TIDY_BUILD ?= build-tidy
TIDY_FILES ?= $(wildcard shared/*.cpp grid/*.cpp solver/*/*.cpp)
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_TARGETS ?=
FUZZ_JOBS ?= 1

.PHONY: all test check-sanitize demo bench tidy fuzz clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

check-sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKEL_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

demo: all
	@mkdir -p $(BUILD)/demo
	@rm -f $(BUILD)/demo/dipole.out
	$(BUILD)/kelsolve examples/dipole.deck $(BUILD)/demo/dipole.out
	@echo "report written to $(BUILD)/demo/dipole.out"

bench:
	sh bench/install-yardstick.sh
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DKEL_BENCH=ON -DKEL_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/kel_bench

# clang-tidy on the sources (TIDY_FILES=... for a few), with the compile
# commands of a clang build: clang-tidy does not know every g++ flag.
tidy:
	CXX=clang++ cmake -S . -B $(TIDY_BUILD) -DCMAKE_BUILD_TYPE=Release -DKEL_TESTS=OFF
	clang-tidy -p $(TIDY_BUILD) --quiet $(TIDY_FILES)

# Coverage-guided fuzzing (clang's libFuzzer), FUZZ_SECONDS per target;
# not part of test: it runs until the time is spent.
fuzz:
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) FUZZ_JOBS=$(FUZZ_JOBS) .ci/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(BENCH_BUILD) $(TIDY_BUILD) $(FUZZ_BUILD)
