#include "app/app_context.h"

#include "embedded/web_content.h"

namespace quillora {
namespace {

// The page reaches nothing but the native side's bridge, which is no network
// connection: every outside service goes through a command.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "connect-src 'none'";

// The small windows: no frame, transparent, over everything, off the task bar.
WindowConfig small_window(std::string label, std::string title, LogicalSize size) {
  return WindowConfig{
      .label = label,
      .url = "index.html?view=" + label,
      .title = std::move(title),
      .size = size,
      .resizable = false,
      .transparent = true,
      .decorated = false,
      .always_on_top = true,
      .skip_taskbar = true,
      .shadow = false,
  };
}

std::vector<WindowConfig> windows() {
  WindowConfig main{
      .label = kMainWindow,
      .url = "index.html",
      .title = "Quillora",
      .size = {580, 660},
      .focused = true,
      .title_hidden = true,
      .title_bar_style = TitleBarStyle::Overlay,
  };

  WindowConfig hud = small_window(kHudWindow, "Quillora HUD", {360, 56});
  hud.overlay = true;
  hud.cut_to_drawing = true;

  WindowConfig keymap = small_window(kKeymapWindow, "Quillora Keymap", {760, 252});
  keymap.resizable = true;
  keymap.min_size = LogicalSize{380, 126};
  keymap.max_size = LogicalSize{1520, 504};
  keymap.accept_first_mouse = true;
  keymap.cut_to_drawing = true;

  WindowConfig glow = small_window(kGlowWindow, "Quillora Glow", {120, 60});
  glow.position = LogicalPosition{-200, -200};
  glow.all_workspaces = true;
  glow.overlay = true;
  glow.cut_to_drawing = true;

  WindowConfig suggest = small_window(kSuggestWindow, "Quillora Suggestion", {320, 40});
  suggest.position = LogicalPosition{-400, -400};
  suggest.all_workspaces = true;
  suggest.overlay = true;
  suggest.cut_to_drawing = true;

  WindowConfig popover = small_window(kPopoverWindow, "Quillora Quick", {312, 194});
  popover.focused = true;
  popover.visible = false;
  popover.all_workspaces = true;
  popover.shadow = true;
  popover.cut_to_drawing = true;

  return {main, hud, keymap, glow, suggest, popover};
}

PermissionGrant grant() {
  return PermissionGrant{
      .windows = {kMainWindow, kHudWindow, kKeymapWindow, kGlowWindow, kPopoverWindow, kSuggestWindow},
      // Only what the views use; reading the clipboard is left out on purpose.
      .operations = {"window.scale_factor", "window.outer_position", "window.inner_size", "window.set_position",
                     "window.set_size", "window.start_dragging", "window.toggle_maximize", "app.set_theme", "clipboard.write_text",
                     "opener.open_url", "event.emit"},
      .open_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"},
  };
}

Json updater_settings() {
  Json settings = Json::object();
  settings["endpoints"] = Json::array({"https://apps.dunmarrow.app/updates/latest.json"});
  // Only the public half is kept here; the release key that signs packages
  // never enters the repository.
  settings["pubkey"] =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzRCMDYxOEQzQUREODE3MgpSV1J5Z2QwNmpXR3d4UFo3eXJuMEtMVUpVR3YvTmhPcWhhaUNCaGluTUwxVVl6YThaZi9Vb2xNdQo=";
  return settings;
}

// The page's logo, also the windows' icon.
std::string_view logo_png() {
  for (const EmbeddedAsset& asset : embedded::web_content()) {
    if (asset.path == "/logo.png") return asset.bytes;
  }
  return {};
}

}  // namespace

AppContext build_app_context() {
  return AppContext{
      .product =
          {
              .name = "Quillora",
              .identifier = "com.dunmarrow.app",
              .version = "1.0.4",
              .description = "Quillora - Thai typing assistant for English-only keyboards",
              .author = "Quillora",
          },
      // Every window loads the same page; `view` picks what it shows.
      .windows = windows(),
      .content_security_policy = kContentSecurityPolicy,
      .assets = embedded::web_content(),
      .grant = grant(),
      .services = Json{{"updater", updater_settings()}},
      .default_window_icon = std::nullopt,
      .window_icon_png = logo_png(),
  };
}

}  // namespace quillora
