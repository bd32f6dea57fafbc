# The demo kernel: the default payload of the image. A small program linked
# at the kernel load address that prints its four arguments and a checksum of
# its own image, then halts; filler from the cross toolchain's big-endian MIPS
# binaries gives it a real kernel's size. Two variants from the same code:
# kernel.bin (22,399,701 bytes, the size of the real payload) and
# kernel-small.bin (64 KiB) for quick tests.

DEMO_BUILD := $(BUILD)/demo
DEMO_KERNEL := $(DEMO_BUILD)/kernel.bin
DEMO_KERNEL_SMALL := $(DEMO_BUILD)/kernel-small.bin
DEMO_KERNEL_ELF := $(DEMO_BUILD)/kernel.elf
DEMO_KERNEL_SMALL_ELF := $(DEMO_BUILD)/kernel-small.elf

# Bytes kept for the code before the filler begins; the link fails if the
# code outgrows it.
DEMO_CODE_SPACE := 4096
$(DEMO_BUILD)/kernel.filler $(DEMO_KERNEL_ELF): DEMO_IMAGE_SIZE := 22399701
$(DEMO_BUILD)/kernel-small.filler $(DEMO_KERNEL_SMALL_ELF): DEMO_IMAGE_SIZE := 65536

DEMO_OBJS := $(BUILD)/target/tests/demo/entry.o $(BUILD)/target/tests/demo/demo.o
$(BUILD)/target/tests/demo/%.o: TARGET_OPT := -O2

# The toolchain files the filler is taken from: a new toolchain, new filler.
DEMO_FILLER_SOURCES := $(wildcard /usr/mips-linux-gnu/lib/* /usr/lib/gcc-cross/mips-linux-gnu/*/*)

$(DEMO_BUILD)/%.filler: tests/demo/make-filler $(DEMO_FILLER_SOURCES) | $(DEPS)
	@mkdir -p $(@D)
	tests/demo/make-filler $@ $$(($(DEMO_IMAGE_SIZE) - $(DEMO_CODE_SPACE)))

$(DEMO_BUILD)/%-filler.o: tests/demo/filler.S $(DEMO_BUILD)/%.filler | $(DEPS)
	$(TARGET_CXX) $(TARGET_ARCH) -DFILLER_FILE='"$(DEMO_BUILD)/$*.filler"' -c $< -o $@

$(DEMO_BUILD)/%.elf: tests/demo/kernel.ld $(DEMO_OBJS) $(DEMO_BUILD)/%-filler.o | $(DEPS)
	$(TARGET_LD) $(TARGET_LDFLAGS) --defsym=code_space=$(DEMO_CODE_SPACE) \
		--defsym=image_size=$(DEMO_IMAGE_SIZE) -T tests/demo/kernel.ld \
		-Map $(DEMO_BUILD)/$*.map -o $@ $(DEMO_OBJS) $(DEMO_BUILD)/$*-filler.o

$(DEMO_BUILD)/%.bin: $(DEMO_BUILD)/%.elf | $(DEPS)
	$(TARGET_OBJCOPY) -O binary $< $@

# Named here so make keeps them and rebuilds them when missing (files reached
# only through pattern rules would count as intermediate).
$(DEMO_KERNEL_ELF): $(DEMO_BUILD)/kernel-filler.o $(DEMO_OBJS)
$(DEMO_KERNEL_SMALL_ELF): $(DEMO_BUILD)/kernel-small-filler.o $(DEMO_OBJS)
$(DEMO_BUILD)/kernel-filler.o: $(DEMO_BUILD)/kernel.filler
$(DEMO_BUILD)/kernel-small-filler.o: $(DEMO_BUILD)/kernel-small.filler

all: $(DEMO_KERNEL) $(DEMO_KERNEL_SMALL)

# The demo kernel's tests: the host checksum, the images' first words, and the
# images run in the board emulator.
DEMO_TEST := $(BUILD)/tests/demo/demo_kernel_test
$(BUILD)/host/tests/demo/demo_kernel_test.o: HOST_CXXFLAGS += \
	-DDEMO_KERNEL_FILE='"$(DEMO_KERNEL)"' -DDEMO_KERNEL_SMALL_FILE='"$(DEMO_KERNEL_SMALL)"'

TESTS += tests/demo/make-filler-test

$(DEMO_TEST): $(BUILD)/host/tests/demo/demo_kernel_test.o $(BOARD_LIB) | $(DEMO_KERNEL) $(DEMO_KERNEL_SMALL) $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(BOARD_LDLIBS) $(GTEST_LIBS)

TESTS += $(DEMO_TEST)
