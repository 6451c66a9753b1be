// Opening the input-method desktop: the one part that starts the engine's
// host on the session's daemon.
#include <cstdlib>
#include <string_view>

#include "desktop/ibus/ibus_desktop.h"
#include "desktop/x11/x11_desktop.h"

namespace quillora::ibus {
namespace {

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return is_set("WAYLAND_DISPLAY") || (type != nullptr && std::string_view(type) == "wayland");
}

}  // namespace

std::expected<std::unique_ptr<IbusDesktop>, std::string> IbusDesktop::open(x11::PostToMain post_to_main,
                                                                           Clock& clock) {
  // XWayland's display serves too: its clipboard is the session's.
  std::unique_ptr<Desktop> x11;
  if (is_set("DISPLAY")) {
    if (auto opened = x11::X11Desktop::open(std::move(post_to_main), clock)) x11 = std::move(*opened);
  }
  auto desktop = std::make_unique<IbusDesktop>(std::move(x11), wayland_session());
  auto host = EngineHost::start(desktop->engine(), kStartTimeout);
  if (!host) return std::unexpected(std::move(host.error()));
  desktop->attach(std::move(*host));
  return desktop;
}

}  // namespace quillora::ibus
