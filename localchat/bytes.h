// Byte buffers shared by the wire code.
#pragma once

#include <cstdint>
#include <vector>

namespace tallowin {

using Bytes = std::vector<std::uint8_t>;

}  // namespace tallowin
