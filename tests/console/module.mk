# Host tests of the console against the fake UART, plain and under
# AddressSanitizer/UndefinedBehaviorSanitizer.

CONSOLE_TEST := $(BUILD)/tests/console/console_test
CONSOLE_TEST_SANITIZE := $(BUILD)/tests/console/console_test_sanitize

$(CONSOLE_TEST): $(BUILD)/host/tests/console/console_test.o $(CONSOLE_HOST_OBJS) \
		$(BUILD)/host/tests/host/fake_uart.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(GTEST_LIBS) $(HOST_LDLIBS)

$(CONSOLE_TEST_SANITIZE): $(BUILD)/sanitize/tests/console/console_test.o \
		$(CONSOLE_SANITIZE_OBJS) $(BUILD)/sanitize/tests/host/fake_uart.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS) $(HOST_LDLIBS)

TESTS += $(CONSOLE_TEST) $(CONSOLE_TEST_SANITIZE)

# The target object stands alone: run as a test against the built object.
CONSOLE_OBJECT_CHECK := $(BUILD)/tests/console/check_target_object
$(CONSOLE_OBJECT_CHECK): tests/console/check-target-object $(CONSOLE_TARGET_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	printf '#!/bin/sh\nexec tests/console/check-target-object %s %s %s\n' \
		'$(TARGET_NM)' '$(CROSS_COMPILE)size' '$(CONSOLE_TARGET_OBJS)' > $@
	chmod +x $@

TESTS += $(CONSOLE_OBJECT_CHECK)

# The board test program: its own entry stub and main with the console,
# linked at the image's load address; ELF for the emulated test, raw bytes
# for build/board --raw.
CONSOLE_TARGET_PROGRAM_OBJS := $(BUILD)/target/tests/console/target_entry.o \
	$(BUILD)/target/tests/console/target_main.o $(CONSOLE_TARGET_OBJS)
CONSOLE_TARGET_ELF := $(BUILD)/tests/console/console_target.elf
CONSOLE_TARGET_BIN := $(BUILD)/tests/console/console_target.bin

$(CONSOLE_TARGET_ELF): tests/console/target.ld $(CONSOLE_TARGET_PROGRAM_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	$(TARGET_LD) $(TARGET_LDFLAGS) -T tests/console/target.ld -o $@ $(CONSOLE_TARGET_PROGRAM_OBJS)

$(CONSOLE_TARGET_BIN): $(CONSOLE_TARGET_ELF) | $(DEPS)
	$(TARGET_OBJCOPY) -O binary -j .text $< $@

# Built once the board emulator library is part of the tree.
ifneq ($(BOARD_LIB),)
CONSOLE_BOARD_TEST := $(BUILD)/tests/console/console_board_test
$(BUILD)/host/tests/console/console_board_test.o: HOST_CXXFLAGS += \
	-DCONSOLE_TARGET_ELF='"$(CONSOLE_TARGET_ELF)"'
$(CONSOLE_BOARD_TEST): $(BUILD)/host/tests/console/console_board_test.o \
		$(BUILD)/host/tests/host/fake_uart.o $(BOARD_LIB) | $(CONSOLE_TARGET_ELF) \
		$(CONSOLE_TARGET_BIN) $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(BOARD_LDLIBS) $(GTEST_LIBS)

TESTS += $(CONSOLE_BOARD_TEST)
endif
