# Tests of the image tools: the library code built with the sanitizers, the
# tools run as the build runs them.

IMAGE_TEST_FLAGS := -DIMAGE_TOOLS_DIR='"$(BUILD)"'
$(BUILD)/sanitize/tests/image/%.o: HOST_CXXFLAGS += $(IMAGE_TEST_FLAGS)

IMAGE_ELF_TEST := $(BUILD)/tests/image/elf_image_test
$(IMAGE_ELF_TEST): $(BUILD)/sanitize/tests/image/elf_image_test.o $(BUILD)/sanitize/image/elf_image.o \
		| $(IMAGE_MKELF) $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS)
TESTS += $(IMAGE_ELF_TEST)

IMAGE_PAYLOAD_TEST := $(BUILD)/tests/image/payload_test
$(IMAGE_PAYLOAD_TEST): $(BUILD)/sanitize/tests/image/payload_test.o $(BUILD)/sanitize/image/payload.o \
		$(LZMA_SANITIZE_OBJS) | $(IMAGE_MKPAYLOAD) $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS) -llzma
TESTS += $(IMAGE_PAYLOAD_TEST)
