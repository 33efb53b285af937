# Front door to the CMake build. `make run` and `make test` install what is
# missing from Debian's packages first, so both work on a fresh machine.

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 12

.PHONY: all deps build run test bench install clean test-sanitize fuzz format-check screenshot

all: build

deps:
	@./scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Child processes inherit the options, so the real programs the tests start are
# checked too; tests/lsan.supp names the toolkit libraries whose caches never get freed.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DBRISVEL_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS from its committed seed corpus.
fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DBRISVEL_FUZZ=ON \
	  -DBRISVEL_TESTS=OFF
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	./fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

format-check: deps
	find . -path './build*' -prune -o -path ./.git -prune -o \( -name '*.cc' -o -name '*.h' \) \
	  -print | sort | xargs clang-format-14 --dry-run --Werror

# Re-makes docs/screenshot.png of the editor with a sample list, on a virtual display.
screenshot: build
	./scripts/screenshot

bench: build
	./bench/run

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
