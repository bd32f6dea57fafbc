/*
 * Replaces the platform's cache and kernel-entry calls on the host. Both cache calls append to one
 * shared list in call order, which carries over between tests until reset() empties it. Entering
 * the kernel throws, so that call never returns normally.
 */
#include "tests/host/fake_machine.hpp"

#include "start/platform.hpp"

namespace tests::fake_machine {
namespace {
std::vector<cache_operation> operations;
}

void reset() { operations.clear(); }
const std::vector<cache_operation> &cache_operations() { return operations; }

}  // namespace tests::fake_machine

namespace platform {

void cache_writeback_invalidate_data_line(uint32_t address) {
    tests::fake_machine::operations.push_back({tests::cache_operation::data_writeback_invalidate, address});
}

void cache_invalidate_instruction_line(uint32_t address) {
    tests::fake_machine::operations.push_back({tests::cache_operation::instruction_invalidate, address});
}

void enter_kernel(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t stack) {
    throw tests::kernel_entered{entry, a0, a1, a2, a3, stack};
}

}  // namespace platform
