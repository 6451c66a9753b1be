#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/files.h"

namespace quillora {
namespace {

constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShownReply = "ok\n";
// The first start takes the lock a moment before it listens; a later start
// in that moment tries again.
constexpr int kAttempts = 40;
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// How long either side waits for the other's line.
constexpr timeval kAnswerPatience{.tv_sec = 10, .tv_usec = 0};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof(address.sun_path)) {
    return std::unexpected("the path " + path.string() + " is too long for a socket");
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// Reads one line of at most a few bytes; empty on time-out or end.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 16 && ::read(fd, &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  return line;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

enum class Asked { Answered, NotListening, Silent };

Asked ask_running_instance(const sockaddr_un& address) {
  FileDescriptor peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (peer.get() < 0) return Asked::Silent;
  if (::connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return errno == ENOENT || errno == ECONNREFUSED ? Asked::NotListening : Asked::Silent;
  }
  ::setsockopt(peer.get(), SOL_SOCKET, SO_RCVTIMEO, &kAnswerPatience, sizeof(kAnswerPatience));
  if (!write_all(peer.get(), kShowRequest) || read_line(peer.get()) != kShownReply) return Asked::Silent;
  return Asked::Answered;
}

std::expected<FileDescriptor, std::string> listen_at(const sockaddr_un& address) {
  // Left by a program that ended without removing it: the lock is ours.
  ::unlink(address.sun_path);
  FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0 ||
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    return std::unexpected("cannot listen on " + std::string(address.sun_path) + ": " + system_error_text(errno));
  }
  return listener;
}

}  // namespace

struct InstanceGuard::State {
  FileDescriptor lock;
  FileDescriptor listener;
};

InstanceGuard::InstanceGuard(std::shared_ptr<State> state) : state_(std::move(state)) {}

InstanceGuard::~InstanceGuard() {
  // Wakes the serving thread, which lets go of the socket.
  ::shutdown(state_->listener.get(), SHUT_RDWR);
  state_->lock = FileDescriptor();
}

std::expected<void, std::string> InstanceGuard::serve(Runtime& runtime, std::function<void()> show_main) {
  return runtime.start_detached_thread([state = state_, show_main = std::move(show_main)] {
    for (;;) {
      FileDescriptor client(::accept4(state->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client.get() < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &kAnswerPatience, sizeof(kAnswerPatience));
      ucred peer{};
      socklen_t size = sizeof(peer);
      if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) continue;
      if (read_line(client.get()) != kShowRequest) continue;
      show_main();
      (void)write_all(client.get(), kShownReply);
    }
  });
}

std::string display_key(std::string_view display) {
  std::string_view host;
  std::string_view number = display;
  if (const auto colon = display.rfind(':'); colon != std::string_view::npos) {
    host = display.substr(0, colon);
    number = display.substr(colon + 1);
  }
  if (host == "unix" || host == "localhost" || host == "127.0.0.1") host = {};
  if (const auto dot = number.find('.'); dot != std::string_view::npos) number = number.substr(0, dot);
  std::string key = host.empty() ? std::string(number) : std::string(host) + "-" + std::string(number);
  for (char& c : key) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!safe) c = '_';
  }
  return key;
}

std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& folder,
                                                                std::string_view display, Clock& clock) {
  if (auto created = create_private_folder(folder); !created) return std::unexpected(created.error());
  const std::string name = "instance-" + display_key(display);
  const std::filesystem::path lock_path = folder / (name + ".lock");
  auto address = socket_address(folder / (name + ".socket"));
  if (!address) return std::unexpected(address.error());

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) clock.sleep_for(kRetryPause);
    FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) return std::unexpected("cannot open " + lock_path.string() + ": " + system_error_text(errno));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto listener = listen_at(*address);
      if (!listener) return std::unexpected(listener.error());
      return std::make_unique<InstanceGuard>(
          std::make_shared<InstanceGuard::State>(std::move(lock), std::move(*listener)));
    }
    if (errno != EWOULDBLOCK) return std::unexpected("cannot lock " + lock_path.string() + ": " + system_error_text(errno));
    switch (ask_running_instance(*address)) {
      case Asked::Answered:
        return AnsweredByRunningInstance{};
      case Asked::Silent:
        return RunningInstanceSilent{};
      case Asked::NotListening:
        break;
    }
  }
  return RunningInstanceSilent{};
}

}  // namespace quillora
