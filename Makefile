# The two commands a newcomer needs:
#   make test          install what is missing, build, run every test (also
#                      under sanitizers, and the fuzzers for a bounded time)
#   make demo          install, build, and run a full diagnostic in the lab
# Everything else here is a building block of those two.

BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: deps configure build check check-arm64 check-asan check-tsan fuzz test selftest release clean

deps:
	./tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test of the normal build, the lab scenarios and the package included.
check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The sources' habits beside -Werror: clang-format's layout and the checks
# of .clang-tidy over the program's units (tools/lint.sh).
lint: build
	./tools/lint.sh $(BUILD)

# The arm64 file, cross-built with Debian's compiler, and its tests through
# qemu-aarch64-static: the unit and end-to-end tests, the package checks and
# the lab's arm64 scenario (the native scenarios are the plain build's).
# ARM64_SKIP names the tests that cannot run under qemu-user, which is not
# an arm64 kernel:
# - qemu-user runs posix_spawn's vfork as a fork, so a command that cannot
#   be executed (not executable, not a program) shows as one that exited
#   with status 127 instead of one that did not start;
# - GoogleTest's "threadsafe" death tests re-execute the test program, an
#   arm64 file the kernel cannot start by itself (qemu starts only the
#   first one);
# - the old-kernel run installs a seccomp filter, which qemu-user refuses
#   (it would filter qemu's own calls), and the empty root has no qemu.
# The native build runs all of them.
ARM64_SKIP = ^(RunCommandTest\.FinishedCommandsReturnAtOnceWithOutputAndOutcome|FaultTest\.APingThatCannotMeasureHandsOverToTcp|RunCommandTest\.RoomForTheChildAloneIsEnough|RunTasksTest\.TasksRunWhenThreadsCannotStart|FaultTest\.SameReportsOnAnOldKernelInAnEmptyRootAndUnderAProcessLimit)$$

check-arm64: deps
	cmake -S . -B $(BUILD)-arm64 -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake $(CMAKE_ARGS)
	cmake --build $(BUILD)-arm64 -j $(JOBS)
	cd $(BUILD)-arm64 && ctest --output-on-failure -j $(JOBS) -LE '^lab$$' \
	  -E '$(ARM64_SKIP)' $(CTEST_ARGS)

# The unit and end-to-end tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under ThreadSanitizer. The lab and the
# package checks need the plain binary and are left to `check`.
SANITIZER_CTEST = ctest --output-on-failure -j $(JOBS) -LE '^(lab|package)$$'

check-asan: deps
	cmake -S . -B $(BUILD)-asan -G Ninja -DHOPWISE_SANITIZE=address,undefined \
	  -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(SANITIZER_CTEST)

check-tsan: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja -DHOPWISE_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(SANITIZER_CTEST)

# libFuzzer harnesses (clang), each run for FUZZ_SECONDS on its seed corpus.
FUZZ_SECONDS ?= 20
fuzz: deps
	CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DHOPWISE_FUZZ=ON \
	  -DHOPWISE_SANITIZE=address,undefined -DBUILD_TESTING=OFF \
	  -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	./fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# What CI runs: everything above, both architectures and both packages.
test: check lint check-arm64 check-asan check-tsan fuzz

# What a provider hands out, into dist/ with SHA256SUMS beside it: for x86-64
# and arm64 the bare program and the .deb and .rpm, with their debug files,
# each built anew in build-release/ from the commit checked out, with the
# provider's settings (tools/release.sh):
#   make release CMAKE_ARGS='-DHOPWISE_DATACENTER_ADDRESSES="a;b;c;d;e;f" -DHOPWISE_SUPPORT_CONTACT=...'
# Two runs of the same commit and settings give the same bytes.
release: deps
	./tools/release.sh $(CMAKE_ARGS)

# The analysis self-test: needs no network, safe anywhere.
selftest: build
	$(BUILD)/hopwise-client -selftest

clean:
	rm -rf $(BUILD) $(BUILD)-arm64 $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz build-release

# The lab (lab/): a simulated Internet in network namespaces; needs root.
# `make demo SCENARIO=dead-site` picks another scenario (lab/lab.sh scenarios
# lists them); the default is a real-loss incident with a rate-limiting hop.
.PHONY: demo lab-clean

demo: build
	./lab/demo.sh $(BUILD) $(SCENARIO)

# Removes every lab left on this machine (namespaces, DNS server, state).
lab-clean:
	./lab/lab.sh clean
