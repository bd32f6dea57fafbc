# The LZMA decoder, built for the loader, the host tools and tests, the
# sanitizer builds and the fuzzer. Other modules link these object lists.
LZMA_OBJ_NAMES := lzma/LzmaDecode.o
LZMA_HOST_OBJS := $(addprefix $(BUILD)/host/,$(LZMA_OBJ_NAMES))
LZMA_TARGET_OBJS := $(addprefix $(BUILD)/target/,$(LZMA_OBJ_NAMES))
LZMA_SANITIZE_OBJS := $(addprefix $(BUILD)/sanitize/,$(LZMA_OBJ_NAMES))
LZMA_FUZZ_OBJS := $(addprefix $(BUILD)/fuzz/,$(LZMA_OBJ_NAMES))

# The decoder is the loader's hot loop: built for speed, not size. Loop
# pattern distribution stays off so no memset/memcpy calls can appear.
$(BUILD)/target/lzma/%.o: TARGET_OPT := -O2 -fno-tree-loop-distribute-patterns

all: $(LZMA_TARGET_OBJS)

# The loader's copy must stand alone: no undefined symbols (no library calls).
LZMA_SYMBOL_CHECK := $(BUILD)/lzma/target-symbols-test
$(LZMA_SYMBOL_CHECK): $(LZMA_TARGET_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	@printf '#!/bin/sh\n# The target decoder objects reference no outside symbol.\nundefined=$$(%s -u %s)\nif [ -n "$$undefined" ]; then echo "undefined symbols in the target decoder:"; echo "$$undefined"; exit 1; fi\necho "no undefined symbols in %s"\n' \
		'$(TARGET_NM)' '$(LZMA_TARGET_OBJS)' '$(LZMA_TARGET_OBJS)' >$@
	@chmod +x $@
TESTS += $(LZMA_SYMBOL_CHECK)

# Round trip against liblzma (a smoke test; the decoder's own test suite
# lives in tests/lzma/).
LZMA_ROUNDTRIP_TEST := $(BUILD)/tests/lzma/bench_roundtrip_test
$(LZMA_ROUNDTRIP_TEST): $(BUILD)/sanitize/tests/lzma/bench_roundtrip_test.o $(LZMA_SANITIZE_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS) -llzma
TESTS += $(LZMA_ROUNDTRIP_TEST)
