// A local model server on 127.0.0.1 (port chosen by the system) that answers
// a pull with progress lines as fast as it can write them, each of another
// status than the one before, until it has sent `max_lines`, `duration` has
// passed or the client has gone; then it ends the body. A model list is
// answered empty. One connection at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace quillora::testing {

class FloodingServer {
 public:
  FloodingServer(std::size_t max_lines, std::chrono::milliseconds duration);
  ~FloodingServer();
  FloodingServer(const FloodingServer&) = delete;
  FloodingServer& operator=(const FloodingServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t lines_sent() const { return lines_sent_; }

 private:
  void serve();
  void flood(int peer);

  const std::size_t max_lines_;
  const std::chrono::milliseconds duration_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> ending_{false};
  std::atomic<std::size_t> lines_sent_{0};
  std::thread thread_;
};

}  // namespace quillora::testing
