# Front door to the CMake build. Every target installs what it is missing
# from Debian's packages first: `make` and `make run` only what building and
# running need, `make test` and the other checks the test tools as well.

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

SANITIZE_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 12
DEB_BUILD ?= build-deb
PIUPARTS_DIR ?= build-piuparts
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

# What `make install` put down, kept apart from the manifest that every
# cmake --install rewrites (the install tests make some of their own).
INSTALLED = $(BUILD)/installed-files.txt

# The LLVM tools of this release, whose version install-deps chooses.
LLVM = $(shell ./scripts/install-deps clang-version)

# `make test-release RELEASE=...` runs `make test` in a root of that Debian release.
RELEASE ?= trixie

.PHONY: all deps test-deps build run test bench install uninstall deb clean test-sanitize \
        fuzz format-check screenshot piuparts test-release

all: build

deps:
	@./scripts/install-deps build

test-deps:
	@./scripts/install-deps test

# A configure that fails leaves no cache behind, so the next make configures afresh.
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) || { rm -f $(BUILD)/CMakeCache.txt; exit 1; }

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Without a display, the editor runs on a virtual one for a screenshot.
run: build
	@[ -n "$${DISPLAY:-}" ] || ./scripts/install-deps headless
	./scripts/run

# Tests that need root get it through sudo when a user runs them, as the
# installs do; sudo asks once, here, rather than in the middle of the run.
AS_ROOT_ONCE = [ "$$(id -u)" -eq 0 ] || sudo true

test: test-deps build
	@$(AS_ROOT_ONCE)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Child processes inherit the options, so the real programs the tests start are
# checked too; tests/lsan.supp names the toolkit libraries whose caches never get freed.
test-sanitize: test-deps
	cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DBRISVEL_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@$(AS_ROOT_ONCE)
	ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS from its committed seed corpus.
fuzz: test-deps
	CC=clang-$(LLVM) CXX=clang++-$(LLVM) cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DBRISVEL_FUZZ=ON \
	  -DBRISVEL_TESTS=OFF
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	./fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

format-check: test-deps
	find . -path './build*' -prune -o -path ./.git -prune -o \( -name '*.cc' -o -name '*.h' \) \
	  -print | sort | xargs clang-format-$(LLVM) --dry-run --Werror

# Re-makes docs/screenshot.png of the editor with a sample list, on a virtual display.
screenshot: build
	@./scripts/install-deps headless
	./scripts/screenshot

bench: test-deps build
	./bench/run

install: build
	cmake --install $(BUILD)
	cp $(BUILD)/install_manifest.txt $(INSTALLED)

uninstall:
	./scripts/uninstall $(INSTALLED)

# brisvel_VERSION_ARCH.deb in this folder, from a Release build with Debian's
# hardening flags.
deb: test-deps
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DBRISVEL_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	./packaging/build-deb $(DEB_BUILD) .

# The package through Debian's piuparts in a Debian 12 chroot: install and
# purge, and the upgrade from the previous release (see scripts/piuparts).
piuparts: deb
	./scripts/piuparts $(DEB_BUILD) $(PIUPARTS_DIR)

# `make test` on another Debian release (bookworm, trixie or sid), as on a fresh
# machine of it: a root made by debootstrap and kept in $(BUILD)/test-release,
# started with systemd-nspawn (see scripts/test-release), as root (through sudo).
test-release: test-deps
	./scripts/test-release $(RELEASE) $(BUILD)/test-release

clean:
	rm -rf $(BUILD)
