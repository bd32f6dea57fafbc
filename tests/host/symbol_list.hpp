// Symbol lists as the build writes them with nm ("VALUE TYPE NAME" a line):
// the link's addresses, read by the tests and benchmarks.
#pragma once
#include <stdint.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tests {

inline std::map<std::string, uint32_t> read_symbols(const std::string &path) {
    std::map<std::string, uint32_t> symbols;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string value, type, name;
        if (fields >> value >> type >> name)
            symbols[name] = uint32_t(std::stoul(value, nullptr, 16));
    }
    return symbols;
}

}  // namespace tests
