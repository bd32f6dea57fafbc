# The loader: start-up, boot sequence, console and decoder, linked for
# loader_link_address with a payload joined after the strings.

LOADER_LD := $(BUILD)/start/loader.ld
BOOT_TARGET_OBJS := $(BUILD)/target/boot/boot.o
LOADER_CODE_OBJS := $(BUILD)/target/start/startup.o $(BOOT_TARGET_OBJS) \
	$(CONSOLE_TARGET_OBJS) $(LZMA_TARGET_OBJS)

$(LOADER_LD): start/loader.ld.S start/memory_map.hpp | $(DEPS)
	@mkdir -p $(@D)
	$(TARGET_CXX) -E -P -undef -x c -I. $< -o $@

# $(call loader_image,PREFIX,PAYLOAD): the loader joined with PAYLOAD gives
# PREFIX-linked.elf (with its link map PREFIX.map and symbol list
# PREFIX.syms) and the raw image PREFIX.bin: the linked bytes from
# loader_link_address up to image_end.
define loader_image
$(1).payload.o: start/payload.S $(2) | $(DEPS)
	@mkdir -p $$(@D)
	$$(TARGET_CXX) $$(TARGET_ARCH) -DPAYLOAD_FILE='"$(2)"' -c $$< -o $$@

$(1)-linked.elf: $$(LOADER_LD) $$(LOADER_CODE_OBJS) $(1).payload.o
	$$(TARGET_LD) $$(TARGET_LDFLAGS) -T $$(LOADER_LD) -Map $(1).map -o $$@ \
		$$(LOADER_CODE_OBJS) $(1).payload.o

$(1).bin: $(1)-linked.elf
	$$(TARGET_OBJCOPY) -O binary -j .text -j .rodata -j .payload $$< $$@

$(1).syms: $(1)-linked.elf
	$$(TARGET_NM) $$< > $$@
endef

$(eval $(call loader_image,$(BUILD)/loader,$(PAYLOAD)))

all: $(LOADER_BIN)

# Each string stays its own NUL-terminated, word-aligned entry of the strings
# area: no merging with the tail of another string.
$(BUILD)/target/boot/%.o: TARGET_OPT := -Os -fno-merge-constants
