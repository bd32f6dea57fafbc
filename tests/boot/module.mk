# Emulated tests of the boot road: loader images joined with good and bad
# payloads, booted in the board emulator.

BOOT_TEST_DIR := $(BUILD)/tests/boot
BOOT_VARIANTS := small size1 size32 size33 marker-early properties225 truncated corrupted \
	size0 size-over size-ones
BOOT_VARIANT_STREAMS := $(BOOT_VARIANTS:%=$(BOOT_TEST_DIR)/%.lzma)

$(BUILD)/make-variants: $(BUILD)/host/tests/boot/make_variants.o $(LZMA_HOST_OBJS)
	$(HOST_CXX) -o $@ $^ -llzma

$(BOOT_VARIANT_STREAMS) &: $(BUILD)/make-variants $(DEMO_KERNEL_SMALL)
	@mkdir -p $(BOOT_TEST_DIR)
	$(BUILD)/make-variants $(DEMO_KERNEL_SMALL) $(BOOT_TEST_DIR)

$(foreach v,$(BOOT_VARIANTS),$(eval $(call loader_image,$(BOOT_TEST_DIR)/$(v),$(BOOT_TEST_DIR)/$(v).lzma)))

BOOT_TEST_DATA := $(BOOT_VARIANTS:%=$(BOOT_TEST_DIR)/%.bin) $(BOOT_VARIANTS:%=$(BOOT_TEST_DIR)/%.syms) \
	$(LOADER_BIN) $(BUILD)/loader.syms $(DEMO_KERNEL) $(DEMO_KERNEL_SMALL)

$(BUILD)/tests/boot-test: $(BUILD)/host/tests/boot/boot_test.o $(BOARD_LIB) | $(BOOT_TEST_DATA)
	$(HOST_CXX) -o $@ $< $(BOARD_LIB) $(BOARD_LDLIBS) $(GTEST_LIBS)

TESTS += $(BUILD)/tests/boot-test

$(BUILD)/tests/bench-boot: $(BUILD)/host/tests/boot/bench_boot.o $(BOARD_LIB) | $(LOADER_BIN) $(BUILD)/loader.syms
	$(HOST_CXX) -o $@ $< $(BOARD_LIB) $(BOARD_LDLIBS)

$(BUILD)/tests/bench-boot.sh: | $(BUILD)/tests/bench-boot
	@mkdir -p $(@D)
	printf '#!/bin/sh\nexec $(BUILD)/tests/bench-boot $(BUILD)/loader\n' > $@
	chmod +x $@

BENCHES += $(BUILD)/tests/bench-boot.sh
