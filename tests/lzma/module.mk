# The decoder's tests: round trips against liblzma and the edge cases of its
# contract (host build, guarded pages), damaged and truncated streams under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a libFuzzer target
# that compares with liblzma ("make fuzz"; "make test" runs a short fixed
# smoke of it).

LZMA_TEST_DIR := $(BUILD)/tests/lzma
LZMA_TEST_SUPPORT := tests/lzma/symbol_encoder.o tests/lzma/test_support.o

# The decoder decodes its bit trees branch-free on hosts with conditional
# moves and with branches on the loader's processor. The tests run against
# both forms: the host build as it is, and the branching form built here from
# the same source, so the loader's form is tested on the host too. For the
# fuzz target the branching form gets names of its own, so both link into
# one program and are compared input by input.
LZMA_BRANCHING := -DLZMA_BRANCH_FREE_TREES=0
LZMA_BRANCHING_DIR := $(LZMA_TEST_DIR)/branching
LZMA_BRANCHING_RENAME := -DLzmaDecode=LzmaDecodeBranching -DLzmaDecodeProperties=LzmaDecodePropertiesBranching
$(LZMA_BRANCHING_DIR)/host/LzmaDecode.o: lzma/LzmaDecode.cpp | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(LZMA_BRANCHING) -MMD -MP -c $< -o $@
$(LZMA_BRANCHING_DIR)/sanitize/LzmaDecode.o: lzma/LzmaDecode.cpp | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $(LZMA_BRANCHING) -MMD -MP -c $< -o $@
$(LZMA_BRANCHING_DIR)/fuzz/LzmaDecode.o: lzma/LzmaDecode.cpp | $(DEPS)
	@mkdir -p $(@D)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $(LZMA_BRANCHING) $(LZMA_BRANCHING_RENAME) -MMD -MP -c $< -o $@

LZMA_DECODER_TEST := $(LZMA_TEST_DIR)/decoder-test
$(LZMA_DECODER_TEST): $(addprefix $(BUILD)/host/,tests/lzma/decoder_test.o \
		tests/lzma/decoder_test_edges.o $(LZMA_TEST_SUPPORT)) $(LZMA_HOST_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(GTEST_LIBS) -llzma
TESTS += $(LZMA_DECODER_TEST)

LZMA_DECODER_TEST_BRANCHING := $(LZMA_TEST_DIR)/decoder-test-branching
$(LZMA_DECODER_TEST_BRANCHING): $(addprefix $(BUILD)/host/,tests/lzma/decoder_test.o \
		tests/lzma/decoder_test_edges.o $(LZMA_TEST_SUPPORT)) $(LZMA_BRANCHING_DIR)/host/LzmaDecode.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(GTEST_LIBS) -llzma
TESTS += $(LZMA_DECODER_TEST_BRANCHING)

LZMA_DAMAGED_TEST := $(LZMA_TEST_DIR)/decoder-damaged-test
$(LZMA_DAMAGED_TEST): $(addprefix $(BUILD)/sanitize/,tests/lzma/decoder_test_damaged.o \
		$(LZMA_TEST_SUPPORT)) $(LZMA_SANITIZE_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS) -llzma
TESTS += $(LZMA_DAMAGED_TEST)

LZMA_DAMAGED_TEST_BRANCHING := $(LZMA_TEST_DIR)/decoder-damaged-test-branching
$(LZMA_DAMAGED_TEST_BRANCHING): $(addprefix $(BUILD)/sanitize/,tests/lzma/decoder_test_damaged.o \
		$(LZMA_TEST_SUPPORT)) $(LZMA_BRANCHING_DIR)/sanitize/LzmaDecode.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS) -llzma
TESTS += $(LZMA_DAMAGED_TEST_BRANCHING)

# The fuzz target. Its seed corpus is written at build time by a host
# program from symbol_encoder and liblzma streams.
LZMA_FUZZER := $(LZMA_TEST_DIR)/fuzz-decoder
$(LZMA_FUZZER): $(addprefix $(BUILD)/fuzz/,tests/lzma/fuzz_decoder.o \
		tests/lzma/test_support.o tests/lzma/symbol_encoder.o) $(LZMA_FUZZ_OBJS) \
		$(LZMA_BRANCHING_DIR)/fuzz/LzmaDecode.o | $(DEPS)
	@mkdir -p $(@D)
	$(FUZZ_CXX) $(FUZZ_FLAGS) $^ -o $@ -llzma

LZMA_FUZZ_SEEDER := $(LZMA_TEST_DIR)/make-fuzz-seeds
$(LZMA_FUZZ_SEEDER): $(addprefix $(BUILD)/host/,tests/lzma/make_fuzz_seeds.o $(LZMA_TEST_SUPPORT)) \
		$(LZMA_HOST_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ -llzma

LZMA_FUZZ_SEEDS := $(LZMA_TEST_DIR)/fuzz-seeds/.stamp
$(LZMA_FUZZ_SEEDS): $(LZMA_FUZZ_SEEDER) | $(DEPS)
	rm -rf $(@D)
	mkdir -p $(@D)
	$(LZMA_FUZZ_SEEDER) $(@D)
	touch $@

# "make test": a fixed number of runs from the seeds with a fixed seed, the
# corpus kept in a scratch directory so the seeds stay as generated.
LZMA_FUZZ_SMOKE := $(LZMA_TEST_DIR)/fuzz-smoke
$(LZMA_FUZZ_SMOKE): tests/lzma/fuzz-smoke.sh $(LZMA_FUZZER) $(LZMA_FUZZ_SEEDS) | $(DEPS)
	@mkdir -p $(@D)
	sed -e 's|@FUZZER@|$(LZMA_FUZZER)|' -e 's|@SEEDS@|$(dir $(LZMA_FUZZ_SEEDS))|' \
		-e 's|@WORK@|$(LZMA_TEST_DIR)/fuzz-smoke-corpus|' $< > $@
	chmod +x $@
TESTS += $(LZMA_FUZZ_SMOKE)

FUZZ_SECONDS ?= 60
LZMA_FUZZ_CORPUS := $(LZMA_TEST_DIR)/fuzz-corpus
.PHONY: lzma-fuzz
fuzz: lzma-fuzz
lzma-fuzz: $(LZMA_FUZZER) $(LZMA_FUZZ_SEEDS) | $(DEPS)
	mkdir -p $(LZMA_FUZZ_CORPUS)
	$(LZMA_FUZZER) -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
		$(LZMA_FUZZ_CORPUS) $(dir $(LZMA_FUZZ_SEEDS))
