# Tests of the board emulator: small MIPS programs run on the machine
# (gtest), the ELF reader under the sanitizers, and build/board's exit codes.

BOARD_TEST_DIR := $(BUILD)/tests/board
BOARD_TEST_PROGRAM_NAMES := uart faults cp0 counting memory reenter enter bench smc
# Linked at the kernel's address unless listed here.
BOARD_TEST_ADDRESS_enter := 0x80100000
BOARD_TEST_PROGRAMS := $(foreach p,$(BOARD_TEST_PROGRAM_NAMES),\
	$(BOARD_TEST_DIR)/$(p).elf $(BOARD_TEST_DIR)/$(p).bin $(BOARD_TEST_DIR)/$(p).syms)

$(BOARD_TEST_DIR)/%.elf: $(BUILD)/target/tests/board/%.o tests/board/program.ld | $(DEPS)
	@mkdir -p $(@D)
	$(TARGET_LD) $(TARGET_LDFLAGS) -T tests/board/program.ld \
		-Ttext=$(or $(BOARD_TEST_ADDRESS_$*),0x80060000) -o $@ $<

$(BOARD_TEST_DIR)/%.bin: $(BOARD_TEST_DIR)/%.elf | $(DEPS)
	$(TARGET_OBJCOPY) -O binary -j .text $< $@

$(BOARD_TEST_DIR)/%.syms: $(BOARD_TEST_DIR)/%.elf | $(DEPS)
	$(TARGET_NM) $< > $@

BOARD_TEST := $(BOARD_TEST_DIR)/board_test
$(BUILD)/host/tests/board/board_test.o: HOST_CXXFLAGS += -DBOARD_TEST_DIR='"$(BOARD_TEST_DIR)"'
$(BOARD_TEST): $(BUILD)/host/tests/board/board_test.o $(BOARD_LIB) | $(BOARD_TEST_PROGRAMS) $(DEPS)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(BOARD_LDLIBS) $(GTEST_LIBS)

BOARD_ELF_TEST := $(BOARD_TEST_DIR)/elf_test_sanitize
$(BOARD_ELF_TEST): $(BUILD)/sanitize/tests/board/elf_test.o $(BUILD)/sanitize/board/elf.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS)

BOARD_COMMAND_TEST := $(BOARD_TEST_DIR)/command_test
$(BOARD_COMMAND_TEST): tests/board/command-test $(BOARD_COMMAND) | $(BOARD_TEST_PROGRAMS) $(DEPS)
	@mkdir -p $(@D)
	printf '#!/bin/sh\nexec tests/board/command-test %s %s\n' '$(BOARD_COMMAND)' '$(BOARD_TEST_DIR)' > $@
	chmod +x $@

TESTS += $(BOARD_TEST) $(BOARD_ELF_TEST) $(BOARD_COMMAND_TEST)

# Emulated instructions per second on a decoder-like loop.
BOARD_BENCH := $(BOARD_TEST_DIR)/board_bench
$(BUILD)/host/tests/board/board_bench.o: HOST_CXXFLAGS += -DBOARD_TEST_DIR='"$(BOARD_TEST_DIR)"'
$(BOARD_BENCH): $(BUILD)/host/tests/board/board_bench.o $(BOARD_LIB) | $(BOARD_TEST_PROGRAMS) $(DEPS)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(BOARD_LDLIBS)

BENCHES += $(BOARD_BENCH)
