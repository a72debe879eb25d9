# Front door for firmware engineers; CMake does the work underneath.
#   make boot [KERNEL=path/to/kernel.bin]   build a boot image and boot it in the simulator
#   make test                               build everything and run every test
BUILD ?= build
OUT ?= out
KERNEL ?=
JOBS ?= $(shell nproc)

.PHONY: all deps build image boot test bench fuzz clean

all: build

deps:
	@tools/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

image: build
	@tools/image.sh $(BUILD) $(OUT) "$(KERNEL)"

boot: image
	@$(BUILD)/sim/vsim $(OUT)/boot.elf

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD) $(OUT)
