// An HTTP server on 127.0.0.1 (port chosen by the system) that answers with
// scripted replies and records every request it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace quillora::testing {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct FakePiece {
  std::string text{};
  std::chrono::milliseconds delay{0};  // before this piece is sent
  bool held = false;                   // sent only after a release()
};

struct FakeReply {
  int status = 200;
  FakeHeaders headers{};
  // The whole body, sent with a Content-Length, when `pieces` is empty.
  std::string body{};
  // Otherwise the body in these pieces, chunked (`body` is then ignored).
  std::vector<FakePiece> pieces{};
  std::chrono::milliseconds head_delay{0};  // before the status line
  bool held = false;                        // the head waits for a release()
  // After the pieces (or `body`) the connection is cut, the body unfinished.
  bool break_mid_body = false;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // as in the request line
  std::string path;    // without the query
  FakeHeaders headers;
  std::string body;
  int remote_port = 0;  // tells connections apart

  // The first header of that name (ASCII case ignored), or null.
  const std::string* header(std::string_view name) const;
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;

  // Adds a reply for requests with this method and path (query ignored).
  // Replies are used in the order added; the last one answers all further
  // requests. An unscripted request gets 404 with an empty body.
  void reply(const std::string& method, const std::string& path, FakeReply reply);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least `count` requests arrived; false if `limit` passed first.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Lets one held head or held piece go, now or when it comes.
  void release();

 private:
  FakeReply next_reply(const std::string& method, const std::string& path);
  // Both return false once the server is shutting down.
  bool pause(std::chrono::milliseconds delay);
  bool wait_for_release();

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::vector<FakeReply>> scripts_;
  std::vector<RecordedRequest> requests_;
  std::size_t releases_ = 0;
  bool stopping_ = false;
};

}  // namespace quillora::testing
