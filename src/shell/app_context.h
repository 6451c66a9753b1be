// The built-in configuration the shell builds the application from: the
// product, its windows, the web views' security policy and embedded content,
// the operations pages may call, and the services' own settings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace quillora {

// The scheme and origin of the application's own content. No other origin
// may call a command or a built-in operation.
inline constexpr std::string_view kAppScheme = "quillora";
inline constexpr std::string_view kAppOrigin = "quillora://app/";

struct ProductInfo {
  std::string name;
  std::string identifier;  // also names the data folder
  std::string version;
  std::string description;
  std::string author;
};

enum class TitleBarStyle {
  Visible,
  // The content runs under the title bar, which keeps only its buttons.
  Overlay,
};

struct WindowConfig {
  std::string label;
  std::string url;  // the page, relative to the application's own content
  std::string title;
  LogicalSize size{};
  std::optional<LogicalPosition> position{};  // none: the shell's choice
  std::optional<LogicalSize> min_size{};
  std::optional<LogicalSize> max_size{};
  bool resizable = true;
  bool focused = false;  // takes the focus when created
  bool transparent = false;
  bool visible = true;  // shown when created
  bool decorated = true;
  bool always_on_top = false;
  bool all_workspaces = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool title_hidden = false;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool accept_first_mouse = false;  // the click that activates it also acts
  // Left to the program rather than the window manager: the window stays
  // exactly where it is put, off-screen too, and never takes the focus.
  bool overlay = false;
  // A transparent window whose page draws a rounded shape: where no
  // compositor blends it with the desktop, the window is cut to what the
  // page draws, so that its clear corners do not show black.
  bool cut_to_drawing = false;
};

// One file of the embedded web content.
struct EmbeddedAsset {
  std::string_view path;  // "/index.html"
  std::string_view mime_type;
  std::string_view bytes;
  // Sources such as 'sha256-…' that let this page's inline scripts run.
  std::span<const std::string_view> script_digests{};
};

// The built-in operations of the shell that pages may call, and who may.
struct PermissionGrant {
  std::vector<std::string> windows;     // exact labels
  std::vector<std::string> operations;  // names such as "window.set_position"
  // Addresses "opener.open_url" may open; '*' matches any run of characters.
  std::vector<std::string> open_url_scope;
};

struct AppContext {
  ProductInfo product;
  std::vector<WindowConfig> windows;  // created in this order when the event loop is ready
  // Served with every asset; an asset's script digests extend its script-src.
  std::string content_security_policy;
  std::span<const EmbeddedAsset> assets{};
  PermissionGrant grant;
  // Settings of the shell's services by name; only "updater" has any.
  Json services = Json::object();
  std::optional<TrayIcon> default_window_icon{};
  // The logo (PNG) every window shows in the task bar and window switcher.
  std::string_view window_icon_png{};
};

}  // namespace quillora
