// Writes the input-method daemon's component file for the installed program,
// and the session environment line that lets the daemon read it from a
// folder of the user's. Run by `cmake --install`, which alone knows the
// prefix.
//   write_ibus_component component PROGRAM VERSION OUT
//   write_ibus_component environment FOLDER OUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "desktop/ibus/engine_component.h"

namespace {

bool write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillora::ibus;
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "component" && argc == 5) {
    if (write(argv[4], component_xml(argv[2], argv[3]))) return 0;
  } else if (what == "environment" && argc == 4) {
    const auto line = component_path_environment(argv[2]);
    if (!line) {
      std::cerr << "cannot let the input method find its component in " << argv[2] << ": " << line.error() << "\n";
      return 1;
    }
    if (write(argv[3], *line)) return 0;
  } else {
    std::cerr << "usage: write_ibus_component component PROGRAM VERSION OUT | environment FOLDER OUT\n";
    return 2;
  }
  std::cerr << "cannot write " << argv[argc - 1] << "\n";
  return 1;
}
