# make run   - set up, build and start the game
# make test  - set up, build and run every test, plain and under ASan+UBSan
# make bench - build and run the benchmarks
# make web   - the game in WebAssembly, in build-web/ (libraries built once into a cache)
# make server - build and run fruittank-server on 127.0.0.1:8080 (SQLite in $(SERVER_DATA))
# One compile job per core, but no more than free memory allows (about 2 GB a job for
# this code): a small box with many cores otherwise kills the compiler.
JOBS ?= $(shell ./scripts/jobs)
BUILD ?= build
SAN_BUILD ?= build-asan
CMAKE_FLAGS ?=
RUN_ARGS ?=
SERVER_DATA ?= $(BUILD)/server-data
SERVER_ARGS ?= --listen 127.0.0.1:8080

.PHONY: setup configure build run server test test-plain test-asan test-web web-tests web bench clean

setup:
	@./scripts/setup

# ccache, where installed, makes rebuilds and second checkouts cheap; nothing needs it.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,)

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFT_WERROR=ON $(LAUNCHER) $(CMAKE_FLAGS)

$(SAN_BUILD)/build.ninja: | setup
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFT_SANITIZE=ON -DFT_WERROR=ON $(LAUNCHER) $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# run and server build only what they start.
run: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target fruittank
	./$(BUILD)/fruittank $(RUN_ARGS)

server: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target fruittank-server
	./$(BUILD)/server/fruittank-server --data-dir $(SERVER_DATA) $(SERVER_ARGS)

# Both configurations build side by side (sharing the jobs), then both test suites run.
HALF_JOBS = $(shell j=$$(( $(JOBS) / 2 )); [ $$j -ge 1 ] && echo $$j || echo 1)
test: setup $(BUILD)/build.ninja $(SAN_BUILD)/build.ninja
	@set -e; \
	cmake --build $(BUILD) -j $(HALF_JOBS) > $(BUILD)/build.log 2>&1 & p1=$$!; \
	cmake --build $(SAN_BUILD) -j $(HALF_JOBS) > $(SAN_BUILD)/build.log 2>&1 & p2=$$!; \
	s1=0; s2=0; wait $$p1 || s1=$$?; wait $$p2 || s2=$$?; \
	if [ $$s1 -ne 0 ]; then tail -n 80 $(BUILD)/build.log; exit $$s1; fi; \
	if [ $$s2 -ne 0 ]; then tail -n 80 $(SAN_BUILD)/build.log; exit $$s2; fi
	JOBS=$(JOBS) ./scripts/web-build
	./scripts/ctest_run $(BUILD) -j $(JOBS) --output-on-failure
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ./scripts/ctest_run $(SAN_BUILD) -j $(JOBS) --output-on-failure
	$(MAKE) --no-print-directory web-tests

# The browser build's libraries are built once into a cache outside the clone (about
# 4.5 minutes at two jobs); make test builds the page too and runs its tests.
web: setup
	JOBS=$(JOBS) ./scripts/web-build

test-web: web build
	$(MAKE) --no-print-directory web-tests

# The node suites of the web build, then the page in headless chromium against the server.
web-tests:
	ctest --test-dir build-web -j $(JOBS) --output-on-failure
	cd tests/web && npm ci --no-audit --no-fund --silent && FT_BUILD=../../$(BUILD) FT_BUILD_WEB=../../build-web node --test

test-plain: build
	./scripts/ctest_run $(BUILD) -j $(JOBS) --output-on-failure

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && { echo "== $$b"; "$$b"; }; done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-web
