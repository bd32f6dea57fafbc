# Console output: UART transmit, console_write, lp_Print, lp_FormatNumber.
# The boot code and the demo kernel link CONSOLE_TARGET_OBJS; host tests link
# CONSOLE_HOST_OBJS (or the sanitizer build) with a fake UART.

CONSOLE_SOURCES := console/console.cpp
CONSOLE_TARGET_OBJS := $(CONSOLE_SOURCES:%.cpp=$(BUILD)/target/%.o)
CONSOLE_HOST_OBJS := $(CONSOLE_SOURCES:%.cpp=$(BUILD)/host/%.o)
CONSOLE_SANITIZE_OBJS := $(CONSOLE_SOURCES:%.cpp=$(BUILD)/sanitize/%.o)

# Freestanding: no memset or memcpy calls may be made up from the fill and
# copy loops.
$(BUILD)/target/console/%.o: TARGET_OPT := -Os -fno-tree-loop-distribute-patterns -fno-jump-tables -fno-tree-switch-conversion \
	-fno-merge-constants -fno-thread-jumps
