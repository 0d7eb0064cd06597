// The two value types every part of the program shares.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallowin {

using Json = nlohmann::ordered_json;  // objects keep the order their keys were written in
using Bytes = std::vector<std::uint8_t>;

}  // namespace tallowin
