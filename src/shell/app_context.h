// The built-in configuration the shell builds the application from.
#pragma once

#include <string>
#include <vector>

namespace quillora {

struct ProductInfo {
  std::string name;
  std::string identifier;
  std::string version;
};

struct WindowConfig {
  std::string label;
  std::string url;  // the page, relative to the application's own content
  bool visible = true;  // shown when created
};

struct AppContext {
  ProductInfo product;
  std::vector<WindowConfig> windows;  // created in this order when the event loop is ready
};

}  // namespace quillora
