# The two commands a newcomer needs:
#   make test          install what is missing, build, run every test
#   make demo          install, build, and run a full diagnostic in the lab
# Everything else here is a building block of those two.

BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: deps configure build test selftest clean

deps:
	./tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The analysis self-test: needs no network, safe anywhere.
selftest: build
	$(BUILD)/hopwise-client -selftest

clean:
	rm -rf $(BUILD)
