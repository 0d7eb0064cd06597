/*
 * Downloads one body into memory, blocking the calling thread. get builds a fresh curl handle per
 * call, and while curl_easy_perform runs, libcurl calls back into on_data with received pieces and
 * into on_progress in between. A Transfer on get's stack carries the body and flags between these
 * callbacks and get. The atomic cancelled_ flag is shared with other threads: get tests it before
 * starting and on_progress during the transfer. Afterwards the flags and curl's code decide which
 * failure text is returned.
 */
#include "core/platform/linux/curl_http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "core/config.h"

namespace tallowin {
namespace {

struct Transfer {
  CURL* curl;
  Bytes body;
  std::size_t limit;
  const DownloadProgress* progress;
  bool started = false;
  bool too_large = false;

  // Runs at the first piece, when the headers have been read and the length is known if the server
  // gave one. curl reports -1 for an unknown length, which becomes nullopt, while 0 is passed on
  // as a real length.
  void start() {
    if (started) return;
    started = true;
    if (!progress || !progress->started) return;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    progress->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->start();
  // Tested before appending, so the body never outgrows the limit: with a limit of 100 and 90
  // bytes held, a piece of 10 is kept and one of 11 ends the transfer.
  if (transfer->body.size() + length > transfer->limit) {
    transfer->too_large = true;
    return 0;  // ends the transfer
  }
  transfer->body.insert(transfer->body.end(), data, data + length);
  if (transfer->progress && transfer->progress->chunk) transfer->progress->chunk(length);
  return length;
}

// Called often during a transfer, also while no data comes: a non-zero
// answer ends it.
int on_progress(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

constexpr std::string_view kCancelled = "The download was cancelled because Tallowin is closing.";

}  // namespace

CurlHttpClient::CurlHttpClient(bool allow_http) : allow_http_(allow_http) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<Bytes> CurlHttpClient::get(const std::string& url, std::size_t limit, const DownloadProgress* progress) {
  if (cancelled_) return Failure{std::string(kCancelled)};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Failure{"The download could not be started."};
  Transfer transfer{.curl = curl.get(), .body = {}, .limit = limit, .progress = progress};
  char error[CURL_ERROR_SIZE] = "";
  const std::string agent = std::string(config::kProductName) + "/" + std::string(config::kVersion);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allow_http_ ? "http,https" : "https");
  // Holds even with allow_http_, so a plain HTTP feed can redirect to HTTPS only.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Turns HTTP statuses of 400 and above into an error code; otherwise the server's error page
  // would be returned as the body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Refuses early when the server announces its length; on_data covers answers that don't.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Progress callbacks are off by default, and without them cancel_all could not end a running
  // transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancelled_);

  const CURLcode code = curl_easy_perform(c);
  // Comes before the general case because a stop by on_data reaches here as a mere write error.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return Failure{"The download is larger than Tallowin allows."};
  if (code == CURLE_ABORTED_BY_CALLBACK) return Failure{std::string(kCancelled)};
  if (code != CURLE_OK) {
    std::string text = error[0] ? error : curl_easy_strerror(code);
    return Failure{"The download failed: " + text + "."};
  }
  transfer.start();  // an empty body still began
  return std::move(transfer.body);
}

}  // namespace tallowin
