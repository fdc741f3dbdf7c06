# The two entry points of the README. Both install what is missing first.
BUILD ?= build

.PHONY: demo test build deps bench

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

demo: build
	bash scripts/demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j4

bench: deps
	bash bench/run.sh
