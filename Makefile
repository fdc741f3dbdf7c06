# The two entry points of the README. Both install what is missing first.
BUILD ?= build

.PHONY: demo test build deps bench install package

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

# PREFIX=/usr puts the INI file in /etc/glidran, as the package does.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The .deb lands in build-deb/package/.
package: deps
	bash scripts/package.sh build-deb
