# Emulated tests of the boot road: loader images joined with good and bad
# payloads, booted in the board emulator.

BOOT_TEST_DIR := $(BUILD)/tests/boot
BOOT_VARIANTS := small size1 size32 size33 marker-early properties225 truncated corrupted \
	size0 size-over size-ones
BOOT_VARIANT_STREAMS := $(BOOT_VARIANTS:%=$(BOOT_TEST_DIR)/%.lzma)

$(BUILD)/make-variants: $(BUILD)/host/tests/boot/make_variants.o $(LZMA_HOST_OBJS)
	$(HOST_CXX) -o $@ $^ -llzma

# The demo kernels are named by path: tests/demo/ is read after this file.
$(BOOT_VARIANT_STREAMS) &: $(BUILD)/make-variants $(BUILD)/demo/kernel-small.bin
	@mkdir -p $(BOOT_TEST_DIR)
	$(BUILD)/make-variants $(BUILD)/demo/kernel-small.bin $(BOOT_TEST_DIR)

$(foreach v,$(BOOT_VARIANTS),$(eval $(call loader_image,$(BOOT_TEST_DIR)/$(v),$(BOOT_TEST_DIR)/$(v).lzma)))

# An image file whose stream ends with an end-of-stream marker, made by the
# build's own tools.
$(BOOT_TEST_DIR)/marker-elf.lzma: $(BUILD)/demo/kernel-small.bin $(IMAGE_MKPAYLOAD)
	@mkdir -p $(@D)
	$(IMAGE_MKPAYLOAD) --end-marker $< $@
$(eval $(call loader_image,$(BOOT_TEST_DIR)/marker-elf,$(BOOT_TEST_DIR)/marker-elf.lzma))
$(BOOT_TEST_DIR)/marker-elf.elf: $(BOOT_TEST_DIR)/marker-elf.bin $(IMAGE_MKELF)
	$(IMAGE_MKELF) $< $@

BOOT_TEST_DATA := $(BOOT_VARIANTS:%=$(BOOT_TEST_DIR)/%.bin) $(BOOT_VARIANTS:%=$(BOOT_TEST_DIR)/%.syms) \
	$(BOOT_TEST_DIR)/marker-elf.elf $(BOOT_TEST_DIR)/marker-elf.lzma $(LOADER_ELF) $(LOADER_BIN) $(BUILD)/loader.syms $(BUILD)/demo/kernel.bin $(BUILD)/demo/kernel-small.bin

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

$(BUILD)/tests/check-loader-code: tests/boot/check-loader-code $(BUILD)/loader-linked.elf | $(DEPS)
	@mkdir -p $(@D)
	printf '#!/bin/sh\nexec tests/boot/check-loader-code %s %s %s %s\n' '$(TARGET_OBJDUMP)' \
		'$(BUILD)/loader.map' '$(BUILD)/loader-linked.elf' \
		'$(BUILD)/target/start/startup.o $(LOADER_CODE_OBJS:$(BUILD)/target/start/startup.o=) $(BUILD)/loader.payload.o' > $@
	chmod +x $@

TESTS += $(BUILD)/tests/check-loader-code

# boot_main on the host, linked with the payload bounds at fixed addresses
# (memory from 0x80000000 is mapped by the test); the boot code reaches them
# through its global offset table, so it is built position-independent.
BOOT_HOST_STREAM := $(BOOT_TEST_DIR)/small.lzma
$(BUILD)/host/tests/boot/boot_host_test.o: HOST_CXXFLAGS += -fPIC \
	-DBOOT_HOST_STREAM='"$(BOOT_HOST_STREAM)"' -DBOOT_HOST_KERNEL='"$(BUILD)/demo/kernel-small.bin"'
$(BUILD)/host/boot/boot.o: HOST_CXXFLAGS += -fPIC
$(BUILD)/tests/boot-host-test: $(BUILD)/host/tests/boot/boot_host_test.o $(BUILD)/host/boot/boot.o \
		$(CONSOLE_HOST_OBJS) $(LZMA_HOST_OBJS) $(BUILD)/host/tests/host/fake_uart.o \
		$(BUILD)/host/tests/host/fake_machine.o $(BOOT_HOST_STREAM) | $(BUILD)/demo/kernel-small.bin
	$(HOST_CXX) -no-pie -o $@ $(filter %.o,$^) $(GTEST_LIBS) \
		-Wl,--defsym=payload_start=0x81801000 \
		-Wl,--defsym=image_end=$$(( 0x81801000 + $$(stat -c %s $(BOOT_HOST_STREAM)) )) \
		-Wl,--defsym=stack_top=0x81F00000 -Wl,--defsym=probability_workspace=0x81F00000

TESTS += $(BUILD)/tests/boot-host-test
