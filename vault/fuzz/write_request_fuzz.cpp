// libFuzzer target: the save's request reader. Whatever the text, the reader
// either leaves it or reads exactly what the ordinary reading (a full JSON
// parse, the command table's checks, vault_data_from_json) reads; and the
// canonical text it writes is what canonical_json writes after a full parse.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bridge/call_json.h"
#include "vault/json_reader.h"
#include "vault/json_text.h"
#include "vault/vault_data.h"
#include "vault/write_request.h"

namespace {

using namespace tallowin;
using namespace tallowin::vault;

void check_request(std::string_view text) {
  const auto request = read_write_request(text);
  if (!request) return;
  const Json args = parse_call_json(text);
  if (args.is_discarded() || !args.is_object()) __builtin_trap();
  const auto path = args.find("path");
  const auto data = args.find("data");
  if (path == args.end() || !path->is_string() || data == args.end() || !data->is_object()) __builtin_trap();
  const auto ordinary = vault_data_from_json(*data);
  if (!ordinary.ok() || path->get<std::string>() != request->path ||
      vault_data_to_json(*ordinary) != vault_data_to_json(request->data))
    __builtin_trap();
}

void check_canonical(std::string_view text) {
  std::string out;
  if (!append_canonical_text(out, text, kMaxJsonNesting)) return;
  const auto value = OrderedJson::parse(text, nullptr, false);
  if (value.is_discarded() || !within_json_nesting(value) || canonical_json(value) != out) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_request(text);
  check_canonical(text);
  return 0;
}
