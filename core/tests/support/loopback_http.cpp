/*
 * Answers HTTP requests from one background thread, one connection at a time. The constructor
 * opens the listening socket and starts the thread, serve fills the table of bodies from the
 * test's thread, and run looks each path up under the same lock. The destructor ends the thread by
 * shutting the socket down.
 */
#include "core/tests/support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallowin::testing {
namespace {

// Repeats because send may take only part of the data. MSG_NOSIGNAL turns a client that hung up
// into an error return instead of a SIGPIPE that would kill the test.
void send_all(int fd, const std::string& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackHttp::LoopbackHttp() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  // The address asked for port 0, so the kernel picked a free one; getsockname has written it back
  // into address.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackHttp::~LoopbackHttp() {
  ::shutdown(listener_, SHUT_RDWR);
  // The shutdown makes the blocked accept4 fail, which ends run. The descriptor is closed only
  // after the join, so the thread cannot use a number that has been given out again.
  thread_.join();
  ::close(listener_);
}

void LoopbackHttp::serve(const std::string& path, std::string body, bool with_length) {
  std::lock_guard hold(lock_);
  entries_[path] = {std::move(body), with_length};
}

std::string LoopbackHttp::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttp::run() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd wait{client, POLLIN, 0};
      // A client that stays silent for five seconds is given up on, so it cannot block the server
      // for good.
      if (::poll(&wait, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // For "GET /a/b HTTP/1.1" the first space is at 3, so start is 4, and the next space at 8
    // gives "/a/b". Without any space, npos + 1 wraps to 0 and the whole text is taken as the
    // path.
    const auto start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    std::optional<Entry> entry;
    {
      // The entry is copied out, so the lock is not held during a slow send and serve can replace
      // the body meanwhile.
      std::lock_guard hold(lock_);
      if (auto it = entries_.find(path); it != entries_.end()) entry = it->second;
    }
    if (!entry) {
      send_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      // Without this header the client knows the body is complete only when the connection closes.
      if (entry->with_length) head += "Content-Length: " + std::to_string(entry->body.size()) + "\r\n";
      send_all(client, head + "\r\n");
      // In pieces, so that progress has more than one step to report.
      for (std::size_t at = 0; at < entry->body.size(); at += 4096) send_all(client, entry->body.substr(at, 4096));
    }
    ::close(client);
  }
}

}  // namespace tallowin::testing
