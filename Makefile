# The two entry points of the README. Both install what is missing first.
BUILD ?= build

.PHONY: demo test build deps bench install package

# DEPS=demo: only what building and the demo need; DEPS=package: what the
# package's build needs; the tests need the rest.
DEPS ?= test
deps:
	bash scripts/install-deps.sh $(DEPS)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=$(if $(filter demo,$(DEPS)),OFF,ON)
	cmake --build $(BUILD)

demo: DEPS = demo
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

# The .deb lands in build-deb/package/; only what building it needs is installed.
package: DEPS = package
package: deps
	bash scripts/package.sh build-deb
