// Console text as it appears on the wire: a carriage return after every
// line feed.
#pragma once
#include <string>

namespace tests {

inline std::string on_wire(const std::string &text) {
    std::string wire;
    for (char c : text) {
        wire.push_back(c);
        if (c == '\n')
            wire.push_back('\r');
    }
    return wire;
}

}  // namespace tests
