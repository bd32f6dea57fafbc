# Host tests of the console against the fake UART, plain and under
# AddressSanitizer/UndefinedBehaviorSanitizer.

CONSOLE_TEST := $(BUILD)/tests/console/console_test
CONSOLE_TEST_SANITIZE := $(BUILD)/tests/console/console_test_sanitize

$(CONSOLE_TEST): $(BUILD)/host/tests/console/console_test.o $(CONSOLE_HOST_OBJS) \
		$(BUILD)/host/tests/host/fake_uart.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $^ -o $@ $(GTEST_LIBS) $(HOST_LDLIBS)

$(CONSOLE_TEST_SANITIZE): $(BUILD)/sanitize/tests/console/console_test.o \
		$(CONSOLE_SANITIZE_OBJS) $(BUILD)/sanitize/tests/host/fake_uart.o | $(DEPS)
	@mkdir -p $(@D)
	$(HOST_CXX) $(HOST_CXXFLAGS) $(SANITIZE_FLAGS) $^ -o $@ $(GTEST_LIBS) $(HOST_LDLIBS)

TESTS += $(CONSOLE_TEST) $(CONSOLE_TEST_SANITIZE)
