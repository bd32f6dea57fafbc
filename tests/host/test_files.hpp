// Whole-file reads for the tests: a file that cannot be read is a test
// failure, and the result is then empty.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tests {

inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tests
