// HttpClient over libcurl: HTTPS with the system's certificate store,
// redirects followed (HTTPS only), and a stalled transfer given up after a
// minute without data.
#pragma once

#include <atomic>

#include "core/platform/http_client.h"

namespace tallowin {

class CurlHttpClient final : public HttpClient {
 public:
  // `allow_http`: tests only, for a feed on a loopback host (the updater
  // checks the host before it asks).
  explicit CurlHttpClient(bool allow_http = false);
  Result<Bytes> get(const std::string& url, std::size_t limit, const DownloadProgress* progress) override;
  void cancel_all() override { cancelled_ = true; }

 private:
  const bool allow_http_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace tallowin
