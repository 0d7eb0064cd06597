// Fetching a file over HTTPS, for updates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/bridge/outcome.h"
#include "core/result.h"

namespace tallowin {

struct DownloadProgress {
  // Once, when the answer begins: its total length, when the server says.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // For every piece received, with its length.
  std::function<void(std::size_t chunk_length)> chunk;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The whole body of `url`, which the caller has checked (see
  // updates/feed_url.h). Fails with the transfer's error text, for an answer
  // other than success, and for a body longer than `limit`. Blocks: worker
  // threads only; `progress` (optional) is called on the calling thread.
  virtual Result<Bytes> get(const std::string& url, std::size_t limit, const DownloadProgress* progress) = 0;
  // Ends every transfer under way at once and refuses new ones; for quitting.
  // Any thread.
  virtual void cancel_all() = 0;
};

}  // namespace tallowin
