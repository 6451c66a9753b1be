/*
 * One thread accepts a client, reads its request head and either floods it with progress lines or
 * sends a fixed empty model list, then closes the connection and accepts the next. The line count
 * and the ending flag are atomic, since the test's thread reads the one and sets the other while
 * the flood runs.
 */
#include "support/flooding_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora::testing {

FloodingServer::FloodingServer(std::size_t max_lines, std::chrono::milliseconds duration)
    : max_lines_(max_lines), duration_(duration) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Port 0 in the address lets the system choose; getsockname then tells which port it gave.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(listener_, 8) == 0 &&
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port_ = ntohs(address.sin_port);
  }
  thread_ = std::thread([this] { serve(); });
}

FloodingServer::~FloodingServer() {
  // The flag ends a flood between batches, and the shutdown wakes a blocked accept. The descriptor
  // is closed only after the join, while nothing uses it any more.
  ending_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void FloodingServer::serve() {
  for (;;) {
    const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    std::string head;
    char buffer[4096];
    // The whole head is searched each time, as the blank line may be split between two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    if (head.starts_with("POST /api/pull")) {
      flood(peer);
    } else {
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
          R"({"models":[]})";
      (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    ::close(peer);
  }
}

void FloodingServer::flood(int peer) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nConnection: close\r\n\r\n";
  bool open = ::send(peer, head.data(), head.size(), MSG_NOSIGNAL) > 0;
  const auto end = std::chrono::steady_clock::now() + duration_;
  std::string batch;
  // Limits are checked once per batch of 1000, so a maximum of 2500 ends at 3000 lines. The count
  // runs on across pulls, while the duration starts anew for each.
  while (open && !ending_ && lines_sent_ < max_lines_ && std::chrono::steady_clock::now() < end) {
    batch.clear();
    for (std::size_t n = lines_sent_; n < lines_sent_ + 1000; ++n) {
      batch += R"({"status":"pulling )" + std::string(n % 2 ? "a" : "b") + R"(","completed":)" + std::to_string(n) +
               R"(,"total":100000000})" + "\n";
    }
    open = ::send(peer, batch.data(), batch.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(batch.size());
    if (open) lines_sent_ += 1000;
  }
}

}  // namespace quillora::testing
