#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace retrace {

// Lowercase hex SHA-256 of `size` bytes.
std::string sha256_hex(const uint8_t* data, size_t size);

}  // namespace retrace
