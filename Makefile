# The README's commands. Each installs what is missing first, then builds with CMake and Ninja.
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean

# What the tests need besides the server's own packages (install-deps.sh run is the server's).
deps:
	bash scripts/install-deps.sh test

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DKORVANTA_TESTS=ON

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The server and the PDF text reader it starts from beside itself; only the packages building and
# running them need (a build folder that make test configured keeps its tests).
run:
	bash scripts/install-deps.sh run
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target korvanta korvanta_pdf_text
	./$(BUILD_DIR)/korvanta

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench:
	bash scripts/install-deps.sh bench
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANTA_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cmake --build $(BENCH_DIR) --target run_benchmarks

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR)
