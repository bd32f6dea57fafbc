# The board emulator: libboard.a (the machine, on Unicorn) and build/board,
# the command that boots an image on it.
BOARD_SOURCES := board/board.cpp board/elf.cpp
BOARD_LIB := $(BUILD)/host/libboard.a
BOARD_LDLIBS := -lunicorn -pthread
BOARD_COMMAND := $(BUILD)/board

$(BOARD_LIB): $(BOARD_SOURCES:%.cpp=$(BUILD)/host/%.o) | $(DEPS)
	@mkdir -p $(@D)
	rm -f $@
	ar rcs $@ $^

$(BOARD_COMMAND): $(BUILD)/host/board/main.o $(BOARD_LIB) | $(DEPS)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(BOARD_LDLIBS)

all: $(BOARD_COMMAND)
