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

# The build's products themselves: the linked loader, the raw image, the
# payload and the image file.
IMAGE_BUILT_TEST := $(BUILD)/tests/image/built_image_test
$(BUILD)/sanitize/tests/image/built_image_test.o: HOST_CXXFLAGS += \
	-DBUILT_LOADER_LINKED='"$(BUILD)/loader-linked.elf"' -DBUILT_LOADER_BIN='"$(LOADER_BIN)"' \
	-DBUILT_LOADER_ELF='"$(LOADER_ELF)"' -DBUILT_PAYLOAD='"$(PAYLOAD)"'
$(IMAGE_BUILT_TEST): $(BUILD)/sanitize/tests/image/built_image_test.o | $(LOADER_ELF) $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS)
TESTS += $(IMAGE_BUILT_TEST)
