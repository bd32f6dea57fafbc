# Kernel loader for big-endian MIPS32 routers.
#
#   make            build/loader.elf (and build/loader.bin) from the demo kernel,
#                   or from KERNEL=path/to/kernel.bin
#   make boot       build and boot the image in the board emulator
#   make test       run every test; ends with "N passed, N failed"
#   make bench      run the benchmarks
#   make fuzz       run the fuzzers side by side for FUZZ_SECONDS (default 60)
#   make clean      remove build/
#
# Each directory adds its own objects, programs and tests in its module.mk.

CROSS_COMPILE ?= mips-linux-gnu-
BUILD := build
MAKEFLAGS += -j$(shell nproc) --no-print-directory

HOST_CXX ?= g++
HOST_CXXFLAGS := -std=c++20 -O2 -g -Wall -Wextra -I.
HOST_LDLIBS :=
GTEST_LIBS := -lgtest -lgtest_main -pthread

# Host objects built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

# libFuzzer builds use clang.
FUZZ_CXX ?= clang++
FUZZ_FLAGS := -std=c++20 -O1 -g -Wall -Wextra -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all

TARGET_CXX := $(CROSS_COMPILE)g++
TARGET_LD := $(CROSS_COMPILE)ld
TARGET_OBJCOPY := $(CROSS_COMPILE)objcopy
TARGET_OBJDUMP := $(CROSS_COMPILE)objdump
TARGET_NM := $(CROSS_COMPILE)nm
TARGET_ARCH := -march=mips32r2 -EB -mno-abicalls -fno-pic -G0 -msoft-float -Wa,-no-pad-sections
TARGET_CXXFLAGS := -std=c++20 $(TARGET_ARCH) -ffreestanding -fno-exceptions -fno-rtti \
	-nostdlib -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables \
	-fno-stack-protector -msoft-float -mno-dsp -mno-dspr2 -mno-mips16 -mno-micromips \
	-Wall -Wextra -I.
# Size by default; a module that needs speed sets TARGET_OPT for its objects.
TARGET_OPT := -Os
TARGET_LDFLAGS := -EB -static -nostdlib --no-dynamic-linker -z noexecstack

# The kernel joined into the image; the demo kernel unless KERNEL is given.
KERNEL ?= $(BUILD)/demo/kernel.bin
# The build's products: the compressed kernel, the raw image and its ELF file.
PAYLOAD := $(BUILD)/payload.lzma
LOADER_BIN := $(BUILD)/loader.bin
LOADER_ELF := $(BUILD)/loader.elf

# Programs run by "make test" and "make bench"; each module appends to them.
TESTS :=
BENCHES :=

# Every rule that needs a tool depends on this stamp, so a fresh machine only
# needs "make test" or "make boot".
DEPS := $(BUILD)/.deps-installed

.PHONY: all boot test bench fuzz clean
all:

# Keep every intermediate file: nothing is deleted after a build, so the
# test run's closing line stays the last line of its output.
.SECONDARY:

$(DEPS): scripts/install-deps
	./scripts/install-deps
	@mkdir -p $(@D)
	@touch $@

$(BUILD)/host/%.o: %.cpp | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) -MMD -MP -c $< -o $@

$(BUILD)/sanitize/%.o: %.cpp | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) -MMD -MP -c $< -o $@

$(BUILD)/fuzz/%.o: %.cpp | $(DEPS)
	@mkdir -p $(@D)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -MMD -MP -c $< -o $@

$(BUILD)/target/%.o: %.cpp | $(DEPS)
	@mkdir -p $(@D)
	$(TARGET_CXX) $(TARGET_CXXFLAGS) $(TARGET_OPT) -MMD -MP -c $< -o $@

$(BUILD)/target/%.o: %.S | $(DEPS)
	@mkdir -p $(@D)
	$(TARGET_CXX) $(TARGET_ARCH) -mno-dsp -mno-dspr2 -I. -MMD -MP -c $< -o $@

# Modules whose object lists and rules others use are read first.
MODULE_FILES := console/module.mk lzma/module.mk board/module.mk start/module.mk image/module.mk
include $(MODULE_FILES)
include $(filter-out $(MODULE_FILES),$(sort $(wildcard */module.mk */*/module.mk)))

# Boots the image in the board emulator and prints its console.
boot: $(LOADER_ELF) $(BOARD_COMMAND)
	$(BOARD_COMMAND) $(LOADER_ELF)

test: $(TESTS) | $(DEPS)
	tests/run-tests $(TESTS)

bench: $(BENCHES) | $(DEPS)
	@set -e; for b in $(BENCHES); do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)

-include $(shell find $(BUILD) -name '*.d' 2>/dev/null)
