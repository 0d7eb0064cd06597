// Reading a save straight from the JSON text the page sent. A save carries
// the whole Vault, tens of megabytes for a large one; building it as JSON
// values first costs more than writing it to the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vault/vault_data.h"

namespace tallowin::vault {

struct WriteRequest {
  std::string path;
  VaultData data;
};

// The arguments {"path": text, "data": Vault} of vault_write, read from
// `text`. Nothing when `text` is anything else than the page's shape that
// vault_data_from_json accepts (after the command table's checks), and also
// for some shapes it would accept (a key it does not expect, a repeated key,
// see JsonReader): the ordinary reading then gives the answer. Whenever it
// gives a request, the ordinary reading gives the same one.
std::optional<WriteRequest> read_write_request(std::string_view text);

// The Vault alone (the `data` argument), in the same way.
std::optional<VaultData> read_vault_data(std::string_view text);

}  // namespace tallowin::vault
