/*
 * Each request is handled by one catch-all handler on an httplib worker thread: it records the
 * request, wakes waiting tests, picks the scripted reply for the method and path, then sends it
 * whole or in chunks. Tests act from their own thread, so scripts, records, the release count and
 * the stop flag share one mutex and one condition variable. Delays and holds wait on that same
 * variable, which lets the destructor cut them short. Replies should be scripted before the
 * request that needs them, as an unscripted one is answered at once.
 */
#include "support/fake_http_server.h"

#include <httplib.h>

#include <stdexcept>

#include "base/text.h"

namespace quillora::testing {

const std::string* RecordedRequest::header(std::string_view name) const {
  const std::string lowered = ascii_lower(name);
  for (const auto& [key, value] : headers) {
    if (ascii_lower(key) == lowered) return &value;
  }
  return nullptr;
}

FakeHttpServer::FakeHttpServer() : server_(std::make_unique<httplib::Server>()) {
  // Ordinary handlers, not the pre-routing hook, so that the body has been read.
  const httplib::Server::Handler answer = [this](const httplib::Request& request, httplib::Response& response) {
    // Recorded before the reply is chosen or delayed, so a test can see a request whose answer is
    // still held.
    RecordedRequest recorded{request.method, request.target, request.path, {}, request.body, request.remote_port};
    for (const auto& [name, value] : request.headers) {
      // httplib adds the peer's address as headers of its own.
      if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
        recorded.headers.emplace_back(name, value);
      }
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(recorded));
    }
    changed_.notify_all();

    // Taken as the handler's own copy, so waiting and sending below need no lock.
    FakeReply reply = next_reply(request.method, request.path);
    if (!pause(reply.head_delay) || (reply.held && !wait_for_release())) {
      response.status = 503;
      return;
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.pieces.empty() && !reply.break_mid_body) {
      response.body = reply.body;
      return;
    }
    // A body that must be cut short also goes out chunked, as a single piece, since the plain path
    // above would complete it.
    if (reply.pieces.empty()) reply.pieces.push_back({.text = reply.body});
    std::string content_type = response.get_header_value("Content-Type");
    if (content_type.empty()) content_type = "application/octet-stream";
    // httplib calls this after the handler has returned, so the reply moves into the closure. One
    // call sends all the pieces.
    response.set_chunked_content_provider(
        content_type, [this, reply = std::move(reply)](std::size_t, httplib::DataSink& sink) {
          for (const FakePiece& piece : reply.pieces) {
            if (!pause(piece.delay) || (piece.held && !wait_for_release())) return false;
            if (!sink.write(piece.text.data(), piece.text.size())) return false;
          }
          // Refusing to go on makes httplib drop the connection without the last chunk.
          if (reply.break_mid_body) return false;
          sink.done();
          return true;
        });
  };
  const std::string any_path = ".*";
  server_->Get(any_path, answer);
  server_->Post(any_path, answer);
  server_->Put(any_path, answer);
  server_->Patch(any_path, answer);
  server_->Delete(any_path, answer);
  server_->Options(any_path, answer);
  // Connections stay open for reuse however many requests a test sends.
  server_->set_keep_alive_max_count(1000);
  // A kept-alive connection holds the server's shutdown for this long: keep
  // it short, since clients with a connection pool never close theirs.
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake HTTP server: cannot bind 127.0.0.1");
  // Binding came first, so the port is already known when the thread starts to accept.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() before the accept loop runs would be lost, and the destructor would hang.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set and announced before stop(): the listening thread ends only after its handlers do, and
    // one still waiting for a release would block the join.
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string FakeHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakeHttpServer::reply(const std::string& method, const std::string& path, FakeReply reply) {
  std::lock_guard lock(mutex_);
  scripts_[method + " " + path].push_back(std::move(reply));
}

FakeReply FakeHttpServer::next_reply(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto found = scripts_.find(method + " " + path);
  if (found == scripts_.end() || found->second.empty()) return FakeReply{.status = 404};
  auto& queue = found->second;
  // The last reply is copied and stays queued. With A and B scripted, the first request takes A,
  // and the second and later ones get B.
  if (queue.size() == 1) return queue.front();
  FakeReply reply = std::move(queue.front());
  queue.erase(queue.begin());
  return reply;
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void FakeHttpServer::release() {
  {
    std::lock_guard lock(mutex_);
    ++releases_;
  }
  changed_.notify_all();
}

bool FakeHttpServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // Other events notify too; the predicate sends those wake-ups back to waiting. A zero delay
  // returns at once.
  changed_.wait_for(lock, delay, [&] { return stopping_; });
  return !stopping_;
}

bool FakeHttpServer::wait_for_release() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || releases_ > 0; });
  if (stopping_) return false;
  // Each release is used up by one waiter. Two releases made early let the next two holds pass at
  // once, and a third blocks.
  --releases_;
  return true;
}

}  // namespace quillora::testing
