# Tests of the board emulator: small MIPS programs run on the machine
# (gtest), the ELF reader under the sanitizers, and build/board's exit codes.

BOARD_TEST_DIR := $(BUILD)/tests/board
BOARD_TEST_PROGRAM_NAMES := uart faults cp0 counting memory reenter enter bench smc page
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

# The same under AddressSanitizer and UndefinedBehaviorSanitizer (the board's
# own code; Unicorn is not instrumented).
BOARD_TEST_SANITIZE := $(BOARD_TEST_DIR)/board_test_sanitize
$(BUILD)/sanitize/tests/board/board_test.o: HOST_CXXFLAGS += -DBOARD_TEST_DIR='"$(BOARD_TEST_DIR)"'
$(BOARD_TEST_SANITIZE): $(addprefix $(BUILD)/sanitize/,tests/board/board_test.o $(BOARD_SOURCES:%.cpp=%.o)) \
		| $(BOARD_TEST_PROGRAMS) $(DEPS)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(BOARD_LDLIBS) $(GTEST_LIBS)

BOARD_ELF_TEST := $(BOARD_TEST_DIR)/elf_test_sanitize
$(BOARD_ELF_TEST): $(BUILD)/sanitize/tests/board/elf_test.o $(BUILD)/sanitize/board/elf.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS)

BOARD_COMMAND_TEST := $(BOARD_TEST_DIR)/command_test
$(BOARD_COMMAND_TEST): tests/board/command-test $(BOARD_COMMAND) | $(BOARD_TEST_PROGRAMS) $(DEPS)
	@mkdir -p $(@D)
	printf '#!/bin/sh\nexec tests/board/command-test %s %s\n' '$(BOARD_COMMAND)' '$(BOARD_TEST_DIR)' > $@
	chmod +x $@

TESTS += $(BOARD_TEST) $(BOARD_TEST_SANITIZE) $(BOARD_ELF_TEST) $(BOARD_COMMAND_TEST)

# Emulated instructions per second on a decoder-like loop.
BOARD_BENCH := $(BOARD_TEST_DIR)/board_bench
$(BUILD)/host/tests/board/board_bench.o: HOST_CXXFLAGS += -DBOARD_TEST_DIR='"$(BOARD_TEST_DIR)"'
$(BOARD_BENCH): $(BUILD)/host/tests/board/board_bench.o $(BOARD_LIB) | $(BOARD_TEST_PROGRAMS) $(DEPS)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(BOARD_LDLIBS)

BENCHES += $(BOARD_BENCH)

# The ELF reader's fuzz target, seeded with the test programs; "make test"
# runs a short, repeatable stretch of it, "make fuzz" a long one.
BOARD_ELF_FUZZER := $(BOARD_TEST_DIR)/fuzz-elf
$(BOARD_ELF_FUZZER): $(BUILD)/fuzz/tests/board/fuzz_elf.o $(BUILD)/fuzz/board/elf.o | $(DEPS)
	@mkdir -p $(@D)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $^ -o $@

BOARD_ELF_SEEDS := $(BOARD_TEST_DIR)/fuzz-elf-seeds/.stamp
$(BOARD_ELF_SEEDS): $(filter %.elf,$(BOARD_TEST_PROGRAMS)) | $(DEPS)
	rm -rf $(@D)
	mkdir -p $(@D)
	cp $^ $(@D)/
	touch $@

BOARD_ELF_FUZZ_SMOKE := $(BOARD_TEST_DIR)/fuzz-elf-smoke
$(BOARD_ELF_FUZZ_SMOKE): $(BOARD_ELF_FUZZER) $(BOARD_ELF_SEEDS) | $(DEPS)
	printf '#!/bin/sh\nset -e\nrm -rf %s\nmkdir -p %s\nexec %s -runs=50000 -seed=1 -artifact_prefix=%s/ %s %s\n' \
		'$(BOARD_TEST_DIR)/fuzz-elf-work' '$(BOARD_TEST_DIR)/fuzz-elf-work' '$(BOARD_ELF_FUZZER)' \
		'$(BOARD_TEST_DIR)/fuzz-elf-work' '$(BOARD_TEST_DIR)/fuzz-elf-work' '$(dir $(BOARD_ELF_SEEDS))' > $@
	chmod +x $@
TESTS += $(BOARD_ELF_FUZZ_SMOKE)

.PHONY: board-fuzz
fuzz: board-fuzz
board-fuzz: $(BOARD_ELF_FUZZER) $(BOARD_ELF_SEEDS) | $(DEPS)
	mkdir -p $(BOARD_TEST_DIR)/fuzz-elf-corpus
	$(BOARD_ELF_FUZZER) -max_total_time=$(or $(FUZZ_SECONDS),60) -print_final_stats=1 \
		$(BOARD_TEST_DIR)/fuzz-elf-corpus $(dir $(BOARD_ELF_SEEDS))
