# Morvel: the two commands a fresh machine needs are `make run` and `make test`.
.PHONY: setup run build test service bench fuzz screenshots format clean

BUILD ?= build
JOBS ?= $(shell nproc)
# The compiler cache's settings are made in CMakeLists.txt, for every build folder.
CMAKE_GEN = -G Ninja

setup:
	@bash scripts/setup

build: setup
	cmake -S . -B $(BUILD)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release --target morvel -j $(JOBS)

run: build
	$(BUILD)/release/morvel

# Tests build with AddressSanitizer and UndefinedBehaviorSanitizer in their own folder;
# ctest runs each window test on a virtual display of its own (tests/with_own_display).
# The include check runs first: no folder of src/ includes another in a circle, and no layer
# includes one above it (scripts/check_includes lists the edges).
test: setup
	python3 scripts/check_includes --quiet
	cmake -S . -B $(BUILD)/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DMORVEL_SANITIZE=ON -DMORVEL_TESTS=ON
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS) --timeout 300

# A local collaboration service and OpenID provider with a demo organization; prints what to
# paste into the login window. Ctrl+C stops both.
service: setup
	python3 tests/service/demo.py

# The README's pictures: the journeys that take them run on a virtual display of their own,
# and their images replace those in docs/screenshots/.
screenshots: setup
	cmake -S . -B $(BUILD)/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DMORVEL_SANITIZE=ON -DMORVEL_TESTS=ON
	cmake --build $(BUILD)/test -j $(JOBS) --target morvel_e2e_tests
	cd $(BUILD)/test && $(CURDIR)/tests/with_own_display \
	  ./morvel_e2e_tests --gtest_filter='ReadmeScreens.*:SignInJourney.FirstStart*'
	mkdir -p docs/screenshots
	cp $(BUILD)/test/screenshots/readme_*.png docs/screenshots/

bench: setup
	cmake -S . -B $(BUILD)/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DMORVEL_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS) --target $$(cd bench && ls *.cpp | sed 's/^/bench_/;s/\.cpp$$//')
	@set -e; for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMORVEL_FUZZ=ON -DMORVEL_UI=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@echo "Fuzz targets: $$(ls $(BUILD)/fuzz/fuzz_* | tr '\n' ' ')"
	@echo "Seed inputs: fuzz/seeds/<target>/, e.g. $(BUILD)/fuzz/fuzz_journal_reader fuzz/seeds/journal_reader"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD)
