#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/files.h"

namespace quillora {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kShowRequest = "show\n";
// "ok <display>\n": the main window is shown on that display.
constexpr std::string_view kShownReply = "ok ";
constexpr std::string_view kBusyReply = "busy\n";
// A request is one short line; a reply carries a display name.
constexpr std::size_t kMaxRequestBytes = 16;
constexpr std::size_t kMaxReplyBytes = 512;
// The first start takes the lock a moment before it listens; a later start
// in that moment tries again.
constexpr int kAttempts = 40;
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// While the running program lets no one in (its queue is full), a later
// start knocks again after this pause.
constexpr auto kKnockPause = std::chrono::milliseconds(20);
// How long the running program keeps a later start that has not asked yet.
constexpr auto kClientPatience = std::chrono::seconds(5);

// The abstract name (a leading zero byte) of the running program's socket.
struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

SocketAddress socket_address(std::string_view name) {
  SocketAddress socket;
  socket.address.sun_family = AF_UNIX;
  const std::size_t size = std::min(name.size(), sizeof socket.address.sun_path - 1);
  std::memcpy(socket.address.sun_path + 1, name.data(), size);
  socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  return socket;
}

// A name no one can know before it is taken: every local user can list
// abstract names, and one who took a name the program would use could keep
// it from starting. Random for each start; later starts read it from the
// lock file, which only the user can.
std::expected<std::string, std::string> new_socket_name() {
  unsigned char random[16];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return std::unexpected("cannot name the socket: " + system_error_text(errno));
  }
  std::string name = "quillora-instance-" + std::to_string(::getuid()) + "-";
  for (const unsigned char byte : random) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    name += kDigits[byte >> 4];
    name += kDigits[byte & 0xf];
  }
  return name;
}

// "@name", as tools such as ss show an abstract socket.
std::string shown_name(const SocketAddress& socket) {
  return "@" + std::string(socket.address.sun_path + 1, socket.length - offsetof(sockaddr_un, sun_path) - 1);
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

int remaining_ms(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// What the running program recorded in the lock file:
// "<pid> <display>\n<socket name>\n".
struct Holder {
  std::string display;
  std::string socket_name;
};

Holder recorded_holder(int lock_fd) {
  char text[kMaxReplyBytes];
  const ssize_t got = ::pread(lock_fd, text, sizeof text, 0);
  if (got <= 0) return {};
  std::string_view rest(text, static_cast<std::size_t>(got));
  const auto next_line = [&rest] {
    const auto end = rest.find('\n');
    // A line not ended yet is being written.
    if (end == std::string_view::npos) return std::string_view();
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
  };
  const std::string_view first = next_line();
  const auto space = first.find(' ');
  Holder holder;
  if (space != std::string_view::npos) holder.display = first.substr(space + 1);
  holder.socket_name = next_line();
  return holder;
}

void record_holder(int lock_fd, std::string_view display, std::string_view socket_name) {
  const std::string text =
      std::to_string(::getpid()) + " " + std::string(display) + "\n" + std::string(socket_name) + "\n";
  if (::ftruncate(lock_fd, 0) == 0) (void)!::pwrite(lock_fd, text.data(), text.size(), 0);
}

enum class Knock { NotListening, Answered, Busy, Silent };

struct Asked {
  Knock knock;
  std::string display;  // of an answer
};

// Every step waits at most until `deadline`: a running program that is
// stopped fills its queue, and connect() would then block for good.
Asked ask_running_instance(const SocketAddress& socket, SteadyClock::time_point deadline) {
  FileDescriptor peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (peer.get() < 0) return {Knock::Silent, {}};
  for (;;) {
    if (::connect(peer.get(), reinterpret_cast<const sockaddr*>(&socket.address), socket.length) == 0) break;
    if (errno == ECONNREFUSED || errno == ENOENT) return {Knock::NotListening, {}};
    if (errno != EAGAIN && errno != EINTR) return {Knock::Silent, {}};
    // Its queue is full: it lets no one in.
    if (SteadyClock::now() >= deadline) return {Knock::Silent, {}};
    std::this_thread::sleep_for(kKnockPause);
  }
  // Someone else took a name the program no longer listens on.
  if (!same_user(peer.get())) return {Knock::NotListening, {}};
  if (::send(peer.get(), kShowRequest.data(), kShowRequest.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kShowRequest.size())) {
    return {Knock::Silent, {}};
  }
  std::string reply;
  char buffer[kMaxReplyBytes];
  while (reply.find('\n') == std::string::npos && reply.size() < kMaxReplyBytes) {
    pollfd waiting{.fd = peer.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {Knock::Silent, {}};
    const ssize_t got = ::recv(peer.get(), buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return {Knock::Silent, {}};
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  if (reply == kBusyReply) return {Knock::Busy, {}};
  const auto end = reply.find('\n');
  if (end == std::string::npos || !reply.starts_with(kShownReply)) return {Knock::Silent, {}};
  return {Knock::Answered, reply.substr(kShownReply.size(), end - kShownReply.size())};
}

struct Listening {
  FileDescriptor listener;
  std::string name;
};

std::expected<Listening, std::string> listen_anew() {
  // Another name when one is taken, which only chance can do.
  constexpr int kNames = 4;
  std::string failure;
  for (int tried = 0; tried < kNames; ++tried) {
    auto name = new_socket_name();
    if (!name) return std::unexpected(name.error());
    const SocketAddress socket = socket_address(*name);
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listener.get() >= 0 &&
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&socket.address), socket.length) == 0 &&
        ::listen(listener.get(), static_cast<int>(kMaxWaitingStarts)) == 0) {
      return Listening{std::move(listener), std::move(*name)};
    }
    failure = "cannot listen on the socket " + shown_name(socket) + ": " + system_error_text(errno);
    if (errno != EADDRINUSE) break;
  }
  return std::unexpected(failure);
}

// One later start being talked with.
struct Client {
  FileDescriptor fd;
  SteadyClock::time_point deadline;
  std::string request;
};

// Reads what the client sent; true once it is done with (answered or dropped).
bool talk(Client& client, std::string_view display, const std::function<void()>& show_main) {
  char buffer[kMaxRequestBytes];
  for (;;) {
    const ssize_t got = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return false;
    if (got <= 0) return true;
    client.request.append(buffer, static_cast<std::size_t>(got));
    if (client.request.find('\n') != std::string::npos) break;
    if (client.request.size() >= kMaxRequestBytes) return true;
  }
  if (client.request != kShowRequest) return true;
  show_main();
  const std::string reply = std::string(kShownReply) + std::string(display) + "\n";
  (void)!::send(client.fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
  return true;
}

}  // namespace

struct InstanceGuard::State {
  FileDescriptor lock;
  FileDescriptor listener;
  std::string display;
  // Written to once the guard ends: the serving thread lets go then.
  FileDescriptor stop_read;
  FileDescriptor stop_write;
};

InstanceGuard::InstanceGuard(std::shared_ptr<State> state) : state_(std::move(state)) {}

InstanceGuard::~InstanceGuard() {
  (void)!::write(state_->stop_write.get(), "x", 1);
  state_->lock = FileDescriptor();
}

std::expected<void, std::string> InstanceGuard::serve(Runtime& runtime, std::function<void()> show_main) {
  return runtime.start_detached_thread([state = state_, show_main = std::move(show_main)] {
    std::vector<Client> clients;
    for (;;) {
      std::vector<pollfd> watched{{.fd = state->stop_read.get(), .events = POLLIN, .revents = 0},
                                  {.fd = state->listener.get(), .events = POLLIN, .revents = 0}};
      auto next_deadline = SteadyClock::time_point::max();
      for (const Client& client : clients) {
        watched.push_back({.fd = client.fd.get(), .events = POLLIN, .revents = 0});
        next_deadline = std::min(next_deadline, client.deadline);
      }
      const int timeout = clients.empty() ? -1 : remaining_ms(next_deadline);
      if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) return;
      if (watched[0].revents != 0) return;  // the guard ended

      // Each client is read only when it has sent something, so a slow or
      // silent one holds up no other.
      const auto now = SteadyClock::now();
      std::vector<Client> kept;
      for (std::size_t i = 0; i < clients.size(); ++i) {
        const bool done = watched[i + 2].revents != 0 && talk(clients[i], state->display, show_main);
        if (!done && clients[i].deadline > now) kept.push_back(std::move(clients[i]));
      }
      clients = std::move(kept);

      if (watched[1].revents == 0) continue;
      for (;;) {
        FileDescriptor client(::accept4(state->listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.get() < 0) break;
        if (!same_user(client.get())) continue;
        if (clients.size() >= kMaxWaitingStarts) {
          (void)!::send(client.get(), kBusyReply.data(), kBusyReply.size(), MSG_NOSIGNAL);
          continue;
        }
        clients.push_back({std::move(client), now + kClientPatience, {}});
      }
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
    const bool safe =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!safe) c = '_';
  }
  return key;
}

std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& folder,
                                                                std::string_view display, Clock& clock,
                                                                InstanceOptions options) {
  if (auto created = create_private_folder(folder); !created) {
    return std::unexpected("cannot make " + folder.string() + ": " + created.error());
  }
  // Of the program that holds the lock, when it recorded one.
  std::string holder_display;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) clock.sleep_for(kRetryPause);
    auto lock = open_instance_lock(folder);
    if (!lock) return std::unexpected(lock.error());
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) == 0) {
      // Builds from before the data folder moved lock a file of their own.
      const auto earlier_build = earlier_build_runs_on(folder);
      if (!earlier_build) return std::unexpected(earlier_build.error());
      if (*earlier_build) return EarlierBuildRunning{};
      auto listening = listen_anew();
      if (!listening) return std::unexpected(listening.error());
      record_holder(lock->get(), display, listening->name);
      int stop[2];
      if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
        return std::unexpected("cannot make a pipe: " + system_error_text(errno));
      }
      return std::make_unique<InstanceGuard>(std::make_shared<InstanceGuard::State>(
          std::move(*lock), std::move(listening->listener), std::string(display), FileDescriptor(stop[0]),
          FileDescriptor(stop[1])));
    }
    if (errno != EWOULDBLOCK) {
      return std::unexpected("cannot lock " + (folder / kInstanceLockFile).string() + ": " + system_error_text(errno));
    }
    const Holder holder = recorded_holder(lock->get());
    holder_display = holder.display;
    // Not written yet: the holder has only just taken the lock.
    if (holder.socket_name.empty()) continue;
    const Asked asked = ask_running_instance(socket_address(holder.socket_name), SteadyClock::now() + options.patience);
    switch (asked.knock) {
      case Knock::Answered:
        return AnsweredByRunningInstance{asked.display};
      case Knock::Busy:
        return RunningInstanceBusy{};
      case Knock::Silent:
        return RunningInstanceSilent{holder_display};
      case Knock::NotListening:
        // The name of a holder that has ended, which someone else may have
        // taken since: the new holder has yet to write its own.
        break;
    }
  }
  return RunningInstanceSilent{holder_display};
}

}  // namespace quillora
