# make run   - set up, build and start the game
# make test  - set up, build and run every test, plain and under ASan+UBSan
# make bench - build and run the benchmarks
# make server - build and run fruittank-server on 127.0.0.1:8080 (SQLite in $(SERVER_DATA))
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-asan
CMAKE_FLAGS ?=
RUN_ARGS ?=
SERVER_DATA ?= $(BUILD)/server-data
SERVER_ARGS ?= --listen 127.0.0.1:8080

.PHONY: setup configure build run server test test-plain test-asan bench clean

setup:
	@./scripts/setup

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFT_WERROR=ON $(CMAKE_FLAGS)

$(SAN_BUILD)/build.ninja: | setup
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFT_SANITIZE=ON -DFT_WERROR=ON $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/fruittank $(RUN_ARGS)

server: build
	./$(BUILD)/server/fruittank-server --data-dir $(SERVER_DATA) $(SERVER_ARGS)

# Both configurations build side by side, then both test suites run.
test: setup $(BUILD)/build.ninja $(SAN_BUILD)/build.ninja
	@set -e; \
	cmake --build $(BUILD) -j $(JOBS) > $(BUILD)/build.log 2>&1 & p1=$$!; \
	cmake --build $(SAN_BUILD) -j $(JOBS) > $(SAN_BUILD)/build.log 2>&1 & p2=$$!; \
	s1=0; s2=0; wait $$p1 || s1=$$?; wait $$p2 || s2=$$?; \
	if [ $$s1 -ne 0 ]; then tail -n 80 $(BUILD)/build.log; exit $$s1; fi; \
	if [ $$s2 -ne 0 ]; then tail -n 80 $(SAN_BUILD)/build.log; exit $$s2; fi
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) -j $(JOBS) --output-on-failure

test-plain: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && { echo "== $$b"; "$$b"; }; done

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
