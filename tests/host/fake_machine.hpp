// The host's cache layer and kernel jump for tests of the boot code.
//
// platform::cache_* record each line operation in order; platform::
// enter_kernel throws tests::kernel_entered with what the kernel would
// receive.
#pragma once
#include <stdint.h>

#include <vector>

namespace tests {

struct kernel_entered {
    uint32_t entry, a0, a1, a2, a3, stack;
};

struct cache_operation {
    enum kind_t { data_writeback_invalidate, instruction_invalidate } kind;
    uint32_t address;

    bool operator==(const cache_operation &) const = default;
};

namespace fake_machine {

void reset();
const std::vector<cache_operation> &cache_operations();

}  // namespace fake_machine
}  // namespace tests
