/*
 * Builds, as plain strings, the two texts that make the input-method daemon find the engine: the
 * component description and the environment line naming its folder. Nothing here writes a file or
 * keeps state, so the results depend on the arguments and the constants of EngineComponent alone.
 * Values pass through an escaping helper for each reader that will parse them, innermost reader
 * first.
 */
#include "desktop/ibus/engine_component.h"

#include <array>


namespace quillora::ibus {
namespace {

std::string xml_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Plain char may be signed: without the cast the UTF-8 bytes of the Thai names would be
    // negative, pass the test below 0x20 and come out as numbers.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) out += "&#" + std::to_string(static_cast<int>(byte)) + ";";
        else out += c;
    }
  }
  return out;
}

// One shell word: the daemon splits the exec line as a shell would.
std::string shell_quoted(std::string_view word) {
  std::string out = "'";
  for (const char c : word) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

std::string component_xml(std::string_view program, std::string_view version) {
  using C = EngineComponent;
  // Only the value is escaped; indent and name go in as they are, so pass literals.
  const auto element = [](std::string_view indent, std::string_view name, std::string_view value) {
    return std::string(indent) + "<" + std::string(name) + ">" + xml_escaped(value) + "</" + std::string(name) + ">\n";
  };
  constexpr std::string_view kOuter = "  ";
  constexpr std::string_view kInner = "      ";
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<component>\n";
  xml += element(kOuter, "name", C::kName);
  xml += element(kOuter, "description", C::kDescription);
  // Shell quoting comes first because the XML reader undoes its own escaping before the line is
  // split into words.
  xml += element(kOuter, "exec", shell_quoted(program));
  xml += element(kOuter, "version", version);
  xml += element(kOuter, "author", C::kAuthor);
  xml += element(kOuter, "license", "");
  xml += element(kOuter, "homepage", "");
  xml += element(kOuter, "textdomain", "");
  xml += "  <engines>\n";
  // The three fields share one type, so a swapped order would still compile.
  for (const auto& [name, longname, symbol] : {std::array{C::kEngineName, C::kLongName, C::kSymbol},
                                               std::array{C::kThaiEngineName, C::kThaiLongName, C::kThaiSymbol}}) {
    xml += "    <engine>\n";
    xml += element(kInner, "name", name);
    xml += element(kInner, "longname", longname);
    xml += element(kInner, "description", C::kEngineDescription);
    xml += element(kInner, "language", C::kLanguage);
    xml += element(kInner, "author", C::kAuthor);
    xml += element(kInner, "license", "");
    xml += element(kInner, "icon", "");
    xml += element(kInner, "layout", C::kLayout);
    xml += element(kInner, "symbol", symbol);
    xml += element(kInner, "rank", "0");
    xml += "    </engine>\n";
  }
  xml += "  </engines>\n</component>\n";
  return xml;
}

std::expected<std::string, std::string> component_path_environment(std::string_view folder) {
  std::string escaped;
  for (const char c : folder) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return std::unexpected(std::string("the folder's name holds a control character"));
    }
    if (c == ':') return std::unexpected(std::string("the folder's name holds ':', which separates folders there"));
    // What the environment file's reader expands, unquotes or trims.
    if (c == '\\' || c == '$' || c == '"' || c == '\'' || c == '`' || c == ' ') escaped += '\\';
    escaped += c;
  }
  // The :- default applies when the variable is unset or empty, which keeps the system folder in
  // the list beside the added one.
  return "IBUS_COMPONENT_PATH=" + escaped + ":${IBUS_COMPONENT_PATH:-" + std::string(kSystemComponentFolder) + "}\n";
}

}  // namespace quillora::ibus
