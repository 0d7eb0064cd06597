/*
 * Reads requests made on the two schemes and writes their answers. A page file is answered at
 * once. A command call is checked, turned into a CallInput and given to the dispatcher with a
 * callback, which may run after the handler has returned and turns the outcome into a status, a
 * content type and a body. Apart from a missing file, which ends as a GLib error, the answers go
 * through finish and share its headers.
 */
#include "core/shell/page_transport.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "core/bridge/dispatcher.h"
#include "core/config.h"
#include "core/shell/page_messages.h"

namespace tallowin {
namespace {

// A stream over the bytes that owns them: answers can be tens of megabytes.
template <typename Buffer>
GInputStream* stream_of(Buffer bytes) {
  // The buffer is moved to the heap before its address is taken, because moving a short string
  // changes where its characters lie. The free function deletes the buffer once the last reference
  // to the bytes is gone.
  auto* owned = new Buffer(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer buffer) { delete static_cast<Buffer*>(buffer); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

// Answers a request; `policy`, when given, is the page's Content-Security-Policy.
template <typename Buffer>
void finish(WebKitURISchemeRequest* request, int status, const char* content_type, Buffer body,
            const std::string* policy = nullptr) {
  // The length must be read before the body is moved into the stream.
  gsize length = body.size();
  GInputStream* stream = stream_of(std::move(body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  // Headers given here replace the ones WebKit would derive, content type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  // The page's origin differs from the command scheme's, so without these headers the engine would
  // withhold the answers from the page. The same headers answer the preflight.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(config::kAppOrigin).c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The finished request keeps what it needs, so the local references are dropped here; the
  // headers are not released because the response took them over.
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_outcome(WebKitURISchemeRequest* request, Outcome outcome) {
  // Failure is tested first, since the other two branches take a result that only a successful
  // outcome has.
  if (!outcome.ok())
    finish(request, 422, "text/plain; charset=utf-8", outcome.error());
  else if (outcome.is_raw())
    finish(request, 200, "application/octet-stream", std::move(outcome).bytes());
  else
    finish(request, 200, "application/json", std::move(outcome).json_text());
}

template <typename Buffer>
Buffer read_body(WebKitURISchemeRequest* request) {
  Buffer body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  std::uint8_t chunk[65536];
  for (;;) {
    // A read may return less than the chunk, so only the n bytes received are appended. A body of
    // 100000 bytes takes at least two reads with data, then one that returns 0.
    gssize n = g_input_stream_read(stream, chunk, sizeof(chunk), nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return body;
}

// The call's raw body and headers, or its JSON arguments as text: the
// dispatcher reads them, off the main thread when the command can.
CallInput read_call(WebKitURISchemeRequest* request) {
  RawBody raw;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
      // HTTP header names ignore case but the map's keys do not, so names are stored in lower case
      // for lookups such as "content-type" below. A repeated header keeps its last value.
      gchar* lower = g_ascii_strdown(name, -1);
      raw.headers[lower] = value;
      g_free(lower);
    }
  }
  auto type = raw.headers.find("content-type");
  // Matching the start allows parameters after the type. The entry is then erased, so a raw call
  // carries only its other headers; a JSON call carries none.
  if (type != raw.headers.end() && type->second.starts_with("application/octet-stream")) {
    raw.headers.erase(type);
    raw.body = read_body<Bytes>(request);
    return raw;
  }
  return JsonBody{read_body<std::string>(request)};
}

}  // namespace

void serve_page_file(WebKitURISchemeRequest* request, const AssetSource& assets, const std::string& policy) {
  std::optional<PageFile> file;
  // The path alone does not contain the host, so the full address is checked first; otherwise
  // another host on the same scheme would get the file.
  if (is_app_page(webkit_uri_scheme_request_get_uri(request)))
    file = assets.read(webkit_uri_scheme_request_get_path(request));
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish(request, 200, file->media_type.c_str(), std::move(file->bytes), &policy);
}

void serve_command_call(WebKitURISchemeRequest* request, Dispatcher* dispatcher, WebKitWebView* own_view) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The preflight is answered before the other checks because it is not a POST and would otherwise
  // get the 422 refusal, which would block the real call.
  if (method && g_ascii_strcasecmp(method, "OPTIONS") == 0) {
    finish(request, 204, "text/plain", Bytes{});
    return;
  }
  if (!method || g_ascii_strcasecmp(method, "POST") != 0 || !dispatcher ||
      webkit_uri_scheme_request_get_web_view(request) != own_view) {
    finish_outcome(request, Outcome::Fail("Tallowin could not take this call."));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The command name is the path without its slash, unescaped: "/a%20b" gives "a b". A malformed
  // escape such as "%zz" gives null, refused below.
  gchar* name = g_uri_unescape_string(path && *path == '/' ? path + 1 : "", nullptr);
  CallInput input = read_call(request);
  if (!name) {
    finish_outcome(request, Outcome::Fail("Tallowin could not read this call."));
    g_free(name);
    return;
  }
  // This reference keeps the request alive until the callback answers it, possibly after this
  // function has returned. The callback releases it, so it must run exactly once: a second run
  // would release it again, and no run would leave the page waiting.
  g_object_ref(request);
  dispatcher->dispatch(name, std::move(input), [request](Outcome outcome) {
    finish_outcome(request, std::move(outcome));
    g_object_unref(request);
  });
  g_free(name);
}

}  // namespace tallowin
