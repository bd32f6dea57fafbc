# The LZMA decoder, built for the loader, the host tools and tests, the
# sanitizer builds and the fuzzer. Other modules link these object lists.
LZMA_OBJ_NAMES := lzma/LzmaDecode.o
LZMA_HOST_OBJS := $(addprefix $(BUILD)/host/,$(LZMA_OBJ_NAMES))
LZMA_TARGET_OBJS := $(addprefix $(BUILD)/target/,$(LZMA_OBJ_NAMES))
LZMA_SANITIZE_OBJS := $(addprefix $(BUILD)/sanitize/,$(LZMA_OBJ_NAMES))
LZMA_FUZZ_OBJS := $(addprefix $(BUILD)/fuzz/,$(LZMA_OBJ_NAMES))

# The decoder is the loader's hot loop and most of its code: built for speed
# and scheduled for the board's processor core (74Kc; the instruction set
# stays MIPS32r2), with two passes off that only add code here (block
# reordering copies the tails of the bit decoder into its callers, loop
# header copying copies the tests of the rolled trees); both also cost
# instructions per byte. Loop pattern distribution stays off so no
# memset/memcpy calls can appear.
LZMA_TARGET_OPT := -O2 -mtune=74kc -fno-tree-loop-distribute-patterns -fno-reorder-blocks -fno-tree-ch
$(BUILD)/target/lzma/%.o: TARGET_OPT := $(LZMA_TARGET_OPT)
$(LZMA_TARGET_OBJS): lzma/module.mk

all: $(LZMA_TARGET_OBJS)

# The loader's copy must stand alone: no library calls, no data of its own.
LZMA_TARGET_CHECK := $(BUILD)/lzma/target-object-test
$(LZMA_TARGET_CHECK): lzma/check-target-object $(LZMA_TARGET_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	@printf '#!/bin/sh\nexec lzma/check-target-object %s %s %s\n' \
		'$(TARGET_NM)' '$(TARGET_OBJDUMP)' '$(LZMA_TARGET_OBJS)' >$@
	@chmod +x $@
TESTS += $(LZMA_TARGET_CHECK)

# Round trip against liblzma (a smoke test; the decoder's own test suite
# lives in tests/lzma/).
LZMA_ROUNDTRIP_TEST := $(BUILD)/tests/lzma/bench_roundtrip_test
$(LZMA_ROUNDTRIP_TEST): $(BUILD)/sanitize/tests/lzma/bench_roundtrip_test.o $(LZMA_SANITIZE_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS) -llzma
TESTS += $(LZMA_ROUNDTRIP_TEST)

# The same round trip through the decoder as the loader's processor builds it
# (bit trees with branches, the copy four bytes a round), so that the host
# also tests the target's code paths.
LZMA_ROUNDTRIP_BRANCHING_TEST := $(BUILD)/tests/lzma/bench_roundtrip_branching_test
$(BUILD)/sanitize-branching/lzma/LzmaDecode.o: lzma/LzmaDecode.cpp | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) -DLZMA_BRANCH_FREE_TREES=0 -MMD -MP -c $< -o $@
$(LZMA_ROUNDTRIP_BRANCHING_TEST): $(BUILD)/sanitize/tests/lzma/bench_roundtrip_test.o \
		$(BUILD)/sanitize-branching/lzma/LzmaDecode.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS) -llzma
TESTS += $(LZMA_ROUNDTRIP_BRANCHING_TEST)

# Benchmarks. The payload: about 20 MB of the cross toolchain's MIPS
# libraries, compressed once as the image's payload is (lc 1, lp 2, pb 2,
# 8 MiB dictionary, no end-of-stream marker) and kept in the build tree.
LZMA_BENCH_DIR := $(BUILD)/lzma-bench
LZMA_BENCH_SIZE := 20971520
LZMA_BENCH_PAYLOAD_TOOL := $(LZMA_BENCH_DIR)/bench_payload
LZMA_BENCH_PAYLOAD := $(LZMA_BENCH_DIR)/payload.bin
LZMA_BENCH_PAYLOAD_LZMA := $(LZMA_BENCH_DIR)/payload.lzma

$(LZMA_BENCH_PAYLOAD_TOOL): $(BUILD)/host/tests/lzma/bench_payload.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ -llzma

$(LZMA_BENCH_PAYLOAD) $(LZMA_BENCH_PAYLOAD_LZMA) &: $(LZMA_BENCH_PAYLOAD_TOOL) | $(DEPS)
	$(LZMA_BENCH_PAYLOAD_TOOL) $(LZMA_BENCH_SIZE) $(LZMA_BENCH_PAYLOAD) $(LZMA_BENCH_PAYLOAD_LZMA)

# The LZMA SDK 9.22 decoder from Debian's lzma-dev, a benchmark peer only,
# built with 32-bit probability cells as ours.
LZMA_SDK922_SOURCE := /usr/include/lzma/LzmaDec.c
# Its LzmaDecode is renamed so that it links beside ours.
LZMA_SDK922_FLAGS := -D_LZMA_PROB32 -DLzmaDecode=Sdk922_LzmaDecode
$(LZMA_BENCH_DIR)/host/LzmaDec.o: $(LZMA_SDK922_SOURCE) lzma/module.mk | $(DEPS)
	@mkdir -p $(@D)
	gcc -std=c99 -O2 -g $(LZMA_SDK922_FLAGS) -c $< -o $@

$(BUILD)/host/tests/lzma/bench_sdk922.o: HOST_CXXFLAGS += $(LZMA_SDK922_FLAGS)
LZMA_BENCH_HOST := $(LZMA_BENCH_DIR)/bench_host
$(LZMA_BENCH_HOST): $(BUILD)/host/tests/lzma/bench_host.o $(BUILD)/host/tests/lzma/bench_sdk922.o \
		$(LZMA_HOST_OBJS) $(LZMA_BENCH_DIR)/host/LzmaDec.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ -llzma

# "make bench" runs programs without arguments: a script that names the files.
LZMA_BENCH_HOST_RUN := $(LZMA_BENCH_DIR)/host-throughput
$(LZMA_BENCH_HOST_RUN): $(LZMA_BENCH_HOST) $(LZMA_BENCH_PAYLOAD) $(LZMA_BENCH_PAYLOAD_LZMA) lzma/module.mk
	@printf '#!/bin/sh\necho "command: %s %s %s"\nexec %s %s %s "$$@"\n' \
		'$(LZMA_BENCH_HOST)' '$(LZMA_BENCH_PAYLOAD)' '$(LZMA_BENCH_PAYLOAD_LZMA)' \
		'$(LZMA_BENCH_HOST)' '$(LZMA_BENCH_PAYLOAD)' '$(LZMA_BENCH_PAYLOAD_LZMA)' >$@
	@chmod +x $@
BENCHES += $(LZMA_BENCH_HOST_RUN)

# Emulated benchmark: the same harness around ours and around the 9.22
# decoder, both built with the cross flags and optimisation of the loader's
# decoder, loaded raw into the board emulator.
LZMA_TARGET_CFLAGS := -std=c99 $(TARGET_ARCH) -ffreestanding -nostdlib -fno-asynchronous-unwind-tables \
	-fno-unwind-tables -fno-stack-protector -msoft-float -mno-dsp -mno-dspr2 -mno-mips16 \
	-mno-micromips -Wall
$(BUILD)/target/tests/lzma/bench_mips_%.o: TARGET_OPT := $(LZMA_TARGET_OPT)
$(BUILD)/target/tests/lzma/bench_mips_ours.o $(BUILD)/target/tests/lzma/bench_mips_sdk922.o: lzma/module.mk
LZMA_SDK922_TARGET_FLAGS := -D_LZMA_PROB32 -iquote /usr/include/lzma
$(BUILD)/target/tests/lzma/bench_mips_sdk922.o: TARGET_CXXFLAGS += $(LZMA_SDK922_TARGET_FLAGS)
$(LZMA_BENCH_DIR)/target/LzmaDec.o: $(LZMA_SDK922_SOURCE) lzma/module.mk | $(DEPS)
	@mkdir -p $(@D)
	$(CROSS_COMPILE)gcc $(LZMA_TARGET_CFLAGS) $(LZMA_TARGET_OPT) -D_LZMA_PROB32 -I tests/lzma/bench_sdk922_include -c $< -o $@

LZMA_BENCH_MIPS_OURS := $(LZMA_BENCH_DIR)/mips-ours.bin
LZMA_BENCH_MIPS_SDK922 := $(LZMA_BENCH_DIR)/mips-sdk922.bin
$(LZMA_BENCH_DIR)/mips-ours.elf: $(BUILD)/target/tests/lzma/bench_mips_entry.o \
		$(BUILD)/target/tests/lzma/bench_mips_ours.o $(LZMA_TARGET_OBJS)
$(LZMA_BENCH_DIR)/mips-sdk922.elf: $(BUILD)/target/tests/lzma/bench_mips_entry.o \
		$(BUILD)/target/tests/lzma/bench_mips_sdk922.o $(LZMA_BENCH_DIR)/target/LzmaDec.o
$(LZMA_BENCH_DIR)/mips-%.elf: tests/lzma/bench_mips.ld | $(DEPS)
	@mkdir -p $(@D)
	$(TARGET_LD) $(TARGET_LDFLAGS) -T tests/lzma/bench_mips.ld $(filter %.o,$^) -o $@
$(LZMA_BENCH_DIR)/mips-%.bin: $(LZMA_BENCH_DIR)/mips-%.elf | $(DEPS)
	$(TARGET_OBJCOPY) -O binary $< $@

LZMA_BENCH_MIPS := $(LZMA_BENCH_DIR)/bench_mips
# The board library by its path: board/module.mk, which names it BOARD_LIB,
# may be read after this file.
$(LZMA_BENCH_MIPS): $(BUILD)/host/tests/lzma/bench_mips.o $(BUILD)/host/libboard.a | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(BOARD_LDLIBS)

LZMA_BENCH_MIPS_RUN := $(LZMA_BENCH_DIR)/mips-instructions
LZMA_BENCH_MIPS_ARGS := $(LZMA_BENCH_MIPS_OURS) $(LZMA_BENCH_MIPS_SDK922) $(LZMA_BENCH_PAYLOAD) \
	$(LZMA_BENCH_PAYLOAD_LZMA)
$(LZMA_BENCH_MIPS_RUN): $(LZMA_BENCH_MIPS) $(LZMA_BENCH_MIPS_ARGS) lzma/module.mk
	@printf '#!/bin/sh\necho "command: %s %s"\nexec %s %s\n' \
		'$(LZMA_BENCH_MIPS)' '$(LZMA_BENCH_MIPS_ARGS)' '$(LZMA_BENCH_MIPS)' '$(LZMA_BENCH_MIPS_ARGS)' >$@
	@chmod +x $@
BENCHES += $(LZMA_BENCH_MIPS_RUN)
