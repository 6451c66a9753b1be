// Build-time generator of the embedded web content table.
//
//   embed_web_content <out.cpp> <name> <root dir> <file relative to root>...
//
// Writes a C++ source that pulls each file's bytes in with the assembler
// (.incbin) and defines
//
//   std::span<const quillora::EmbeddedAsset> quillora::embedded::<name>();
//
// with each file's path from the root ("/index.html"), its MIME type and, for
// HTML pages, the SHA-256 digest of every inline script in the source form of
// a content security policy ('sha256-<base64>').
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The cast through unsigned char matters because std::tolower is undefined for negative values,
// which bytes above 127 may be as plain char. One byte gives one byte, so offsets in the result
// also fit the input; inline_scripts relies on that.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The extension is compared in lower case, so "A.PNG" gives image/png, and an unlisted one falls
// back to application/octet-stream. main looks for inline scripts only when the result is exactly
// "text/html". The views point at string literals and stay valid after the call.
std::string_view mime_type_of(const std::filesystem::path& path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".map", "application/json"},
      {".png", "image/png"},         {".svg", "image/svg+xml"},    {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},      {".gif", "image/gif"},
      {".webp", "image/webp"},       {".woff", "font/woff"},       {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".txt", "text/plain"},       {".wasm", "application/wasm"},
  };
  const std::string extension = lower(path.extension().string());
  for (const auto& [ext, type] : kTypes) {
    if (extension == ext) return type;
  }
  return "application/octet-stream";
}

std::string sha256_source(std::string_view text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  // In and out: the buffer's size going in, the digest bytes written coming out, which is the
  // count that gets encoded.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return source;
}

// The text of every <script> element without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  // Tags are searched in the folded copy, so <SCRIPT> is found too, while the script text is cut
  // from the original.
  const std::string folded = lower(html);
  std::vector<std::string> scripts;
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = folded.find('>', at);
    if (tag_end == std::string::npos) break;
    // 7 is the length of "<script". For <script src="a.js"> at 0, tag_end is 18 and the 11
    // characters from 7 on are kept with their leading space, so " src=" matches while "data-src="
    // does not.
    const std::string attributes = folded.substr(at + 7, tag_end - at - 7);
    const std::size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) break;
    const bool external = attributes.find(" src=") != std::string::npos || attributes.find("\tsrc=") != std::string::npos ||
                          attributes.find("\nsrc=") != std::string::npos;
    // The digest depends on case, hence html and not folded. In <script>Go()</script>, tag_end is
    // 7 and close is 12, giving the 4 characters from 8 on; an empty element is left out.
    if (!external && close > tag_end + 1) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    // Resuming at the closing tag skips any "<script" inside the script's own text.
    at = close;
  }
  return scripts;
}

// The relative path is written unescaped into a string literal of the generated table, so quotes,
// backslashes and spaces are refused, as is an empty path.
bool plain_path(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '/' || c == '@' || c == '+';
  });
}

// Looser than plain_path because the full path includes the root directory, which may hold spaces.
// It ends up in a quoted assembler string inside a C++ literal, where these three characters would
// break the quoting.
bool quotable_for_assembler(std::string_view text) {
  return text.find_first_of("\"\\\n") == std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
  // At least one file is required, which also keeps the generated assets array from being empty.
  if (argc < 5) {
    std::cerr << "usage: embed_web_content <out.cpp> <name> <root dir> <file>...\n";
    return 2;
  }
  const std::filesystem::path out_path = argv[1];
  const std::string name = argv[2];
  // An absolute root lets .incbin find the files whatever directory the generated source is
  // compiled in.
  const std::filesystem::path root = std::filesystem::absolute(argv[3]);

  std::ostringstream assembly;
  std::ostringstream declarations;
  std::ostringstream digests;
  std::ostringstream table;
  for (int i = 4; i < argc; ++i) {
    const std::string relative = argv[i];
    const std::filesystem::path file = root / relative;
    if (!plain_path(relative) || !quotable_for_assembler(file.string())) {
      std::cerr << "embed_web_content: cannot embed the file name " << relative << "\n";
      return 1;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "embed_web_content: cannot read " << file << "\n";
      return 1;
    }
    // Read only to compute digests; the embedded bytes come from .incbin when the output is
    // assembled, so a page must not change in between.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The index keeps symbols distinct: with the name "web", the first file is quillora_web_0.
    const std::string symbol = "quillora_" + name + "_" + std::to_string(i - 4);
    // The zero byte comes after the _end label, so it is not counted in the asset's size. The
    // closing .previous returns the assembler to the section it was in before.
    assembly << "    \".section .rodata." << symbol << ",\\\"a\\\",@progbits\\n\"\n"
             << "    \".balign 16\\n\"\n"
             << "    \".globl " << symbol << "\\n\"\n"
             << "    \"" << symbol << ":\\n\"\n"
             << "    \".incbin \\\"" << file.string() << "\\\"\\n\"\n"
             << "    \".globl " << symbol << "_end\\n\"\n"
             << "    \"" << symbol << "_end:\\n\"\n"
             << "    \".byte 0\\n\"\n"
             << "    \".previous\\n\"\n";
    // C linkage keeps the names unmangled, so they match the assembler labels.
    declarations << "extern \"C\" const char " << symbol << "[];\n"
                 << "extern \"C\" const char " << symbol << "_end[];\n";
    std::string digest_list = "{}";
    const auto scripts = mime_type_of(file) == "text/html" ? inline_scripts(bytes) : std::vector<std::string>{};
    if (!scripts.empty()) {
      digests << "constexpr std::string_view k" << symbol << "_digests[] = {";
      for (const auto& script : scripts) digests << "\"" << sha256_source(script) << "\", ";
      digests << "};\n";
      digest_list = "k" + symbol + "_digests";
    }
    table << "      {\"/" << relative << "\", \"" << mime_type_of(file) << "\", {" << symbol
          << ", static_cast<std::size_t>(" << symbol << "_end - " << symbol << ")}, " << digest_list << "},\n";
  }

  // Opened only after every input has been accepted, so a refused or unreadable file leaves an
  // earlier output untouched.
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << "// Generated by embed_web_content from " << root.string() << ".\n"
      << "#include \"embedded/" << name << ".h\"\n\n"
      << "asm(\n" << assembly.str() << ");\n\n"
      << declarations.str() << "\n"
      << "namespace quillora::embedded {\nnamespace {\n"
      << digests.str() << "}  // namespace\n\n"
      << "std::span<const EmbeddedAsset> " << name << "() {\n"
      << "  static const EmbeddedAsset assets[] = {\n" << table.str() << "  };\n"
      << "  return assets;\n}\n\n}  // namespace quillora::embedded\n";
  return out ? 0 : 1;
}
