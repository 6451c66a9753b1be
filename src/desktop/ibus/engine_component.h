// What the input-method daemon knows of the program's engine: the same
// description whether the running program registers it or the daemon reads
// it from the component file the install puts where the desktop's input-
// source settings find it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillora::ibus {

// Where the daemon reads component files when nothing else is said.
inline constexpr std::string_view kSystemComponentFolder = "/usr/share/ibus/component";

struct EngineComponent {
  // The daemon starts `exec` when the engine is picked while no connection
  // owns this bus name; the running program owns it.
  static constexpr std::string_view kName = "org.quillora.Engine";
  static constexpr std::string_view kDescription = "Quillora: Thai and English typing help";
  static constexpr std::string_view kEngineName = "quillora";
  static constexpr std::string_view kLongName = "Quillora";
  static constexpr std::string_view kEngineDescription =
      "Thai and English typing help: corrects words as you type, in either language, and fixes text typed in the "
      "wrong keyboard layout";
  static constexpr std::string_view kLanguage = "th";
  static constexpr std::string_view kAuthor = "Quillora";
  // The keyboard map the desktop sets while the engine is in use: the Thai
  // characters are typed by the engine over it.
  static constexpr std::string_view kLayout = "us";
  // Shown by the desktop's indicator where the engine tells no mode.
  static constexpr std::string_view kSymbol = "Q";
  // The same engine starting in its Thai mode. GNOME's Super+Space switches
  // only among the desktop's own list of sources: with both listed it goes
  // from one mode to the other.
  static constexpr std::string_view kThaiEngineName = "quillora-thai";
  static constexpr std::string_view kThaiLongName = "Quillora (Thai)";
  static constexpr std::string_view kThaiSymbol = "ไท";
};

// The component file for a program installed at `program` (an absolute
// path): every text escaped for XML, control characters as character
// references, so that no install folder adds an element or a line; the exec
// line quoted as the daemon splits it (shell words).
std::string component_xml(std::string_view program, std::string_view version);

// The line of a session environment file (systemd's environment.d, read at
// login) that adds `folder` before the folders the daemon reads components
// from; an error for a folder the list cannot hold (a ':' separates folders)
// or that would break the line (control characters).
std::expected<std::string, std::string> component_path_environment(std::string_view folder);

}  // namespace quillora::ibus
