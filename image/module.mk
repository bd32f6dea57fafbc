# The image tools (host programs) and the build's products made with them:
# the payload stream from the kernel image, and the image file from the raw
# image.

IMAGE_MKPAYLOAD := $(BUILD)/mkpayload
IMAGE_MKELF := $(BUILD)/mkelf
IMAGE_PAYLOAD_OBJS := $(BUILD)/host/image/payload.o $(BUILD)/host/image/tool_files.o
IMAGE_ELF_OBJS := $(BUILD)/host/image/elf_image.o $(BUILD)/host/image/tool_files.o

# The decoder's object list is set by lzma/module.mk, read after this file:
# expand it a second time, when the rules are used.
.SECONDEXPANSION:
$(IMAGE_MKPAYLOAD): $(BUILD)/host/image/mkpayload.o $(IMAGE_PAYLOAD_OBJS) $$(LZMA_HOST_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ -llzma

$(IMAGE_MKELF): $(BUILD)/host/image/mkelf.o $(IMAGE_ELF_OBJS) | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@

# The kernel path of the last build, rewritten only when KERNEL names another
# file, so "make KERNEL=path" remakes the payload even when the new file is
# older than the old payload.
IMAGE_KERNEL_PATH := $(BUILD)/image/kernel-path
.PHONY: image-kernel-path-check
image-kernel-path-check:
$(IMAGE_KERNEL_PATH): image-kernel-path-check | $(DEPS)
	@mkdir -p $(@D)
	@if [ "$$(cat $@ 2>/dev/null)" != '$(KERNEL)' ]; then printf '%s\n' '$(KERNEL)' >$@; fi

$(PAYLOAD): $(KERNEL) $(IMAGE_MKPAYLOAD) $(IMAGE_KERNEL_PATH) | $(DEPS)
	@mkdir -p $(@D)
	$(IMAGE_MKPAYLOAD) $(KERNEL) $@

$(LOADER_ELF): $(LOADER_BIN) $(IMAGE_MKELF) | $(DEPS)
	@mkdir -p $(@D)
	$(IMAGE_MKELF) $(LOADER_BIN) $@

all: $(LOADER_ELF)
