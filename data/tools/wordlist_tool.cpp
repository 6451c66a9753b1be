// Build-time tool that turns the word-list sources into the plain lists the
// program embeds:
//
//   wordlist_tool thai-frequency SOURCE LAST_WORD OUTPUT OVERLAY...
//     Thai frequency list: the corpus rows (word TAB count, highest count first)
//     whose word has 2 to 20 characters, all in U+0E00-U+0E7F, in source order,
//     up to and including the row of LAST_WORD; then each overlay's counts set
//     in turn (a word the rows lack is appended) and the rows sorted stably by
//     count, highest first.
//
//   wordlist_tool expand FRONT_CODED OUTPUT
//     Large English list: expands the front-coded file (one letter per line
//     telling how many leading letters are shared with the previous word,
//     "A" = 0, then the rest of the word) into one word a line.
//
// Any surprise in the input stops the build with a message: the lists are
// contracts of the engine, so a silently different list is worse than none.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/files.h"
#include "base/text.h"

namespace {

struct Row {
  std::string word;
  std::uint32_t count;
};

std::string read_all(const std::string& path) {
  auto content = quillora::read_file(path);
  if (!content) throw std::runtime_error("cannot read " + path);
  return std::move(*content);
}

void write_all(const std::string& path, const std::string& content) {
  if (const auto written = quillora::write_file_atomically(path, content); !written) {
    throw std::runtime_error("cannot write " + path + ": " + written.error());
  }
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Row parse_row(std::string_view line, const std::string& where) {
  const auto tab = line.find('\t');
  std::uint32_t count = 0;
  if (tab == std::string_view::npos) throw std::runtime_error(where + ": no TAB");
  const std::string_view digits = line.substr(tab + 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw std::runtime_error(where + ": bad count");
  }
  return Row{std::string(line.substr(0, tab)), count};
}

bool is_kept_thai_word(std::string_view word) {
  const std::u32string chars = quillora::to_code_points(word);
  if (chars.size() < 2 || chars.size() > 20) return false;
  return std::all_of(chars.begin(), chars.end(),
                     [](char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; });
}

void apply_overlay(std::vector<Row>& rows, const std::string& overlay_path) {
  const std::string overlay = read_all(overlay_path);
  std::size_t line_number = 0;
  for (std::string_view line : split_lines(overlay)) {
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    Row row = parse_row(line, overlay_path + ":" + std::to_string(line_number));
    if (!is_kept_thai_word(row.word)) {
      throw std::runtime_error(overlay_path + ":" + std::to_string(line_number) +
                               ": not a Thai word of 2 to 20 characters");
    }
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const Row& r) { return r.word == row.word; });
    if (found != rows.end()) {
      found->count = row.count;
    } else {
      rows.push_back(std::move(row));
    }
  }
}

void derive_thai_frequency(const std::string& source_path, std::string_view last_word,
                           const std::string& output_path,
                           const std::vector<std::string>& overlay_paths) {
  const std::string source = read_all(source_path);
  std::vector<Row> rows;
  bool reached_last = false;
  std::size_t line_number = 0;
  for (std::string_view line : split_lines(source)) {
    ++line_number;
    Row row = parse_row(line, source_path + ":" + std::to_string(line_number));
    const bool last = row.word == last_word;
    if (is_kept_thai_word(row.word)) rows.push_back(std::move(row));
    if (last) {
      reached_last = true;
      break;
    }
  }
  if (!reached_last) throw std::runtime_error(source_path + ": no row for the last word");

  for (const std::string& overlay_path : overlay_paths) apply_overlay(rows, overlay_path);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.count > b.count; });

  std::unordered_set<std::string_view> seen;
  std::string out;
  for (const Row& row : rows) {
    if (!seen.insert(row.word).second) throw std::runtime_error("repeated word " + row.word);
    out += row.word;
    out += '\t';
    out += std::to_string(row.count);
    out += '\n';
  }
  write_all(output_path, out);
}

void expand_front_coded(const std::string& input_path, const std::string& output_path) {
  const std::string input = read_all(input_path);
  std::string out;
  out.reserve(input.size() * 2);
  std::string word;
  std::size_t line_number = 0;
  for (std::string_view line : split_lines(input)) {
    ++line_number;
    const auto fail = [&](const char* what) {
      throw std::runtime_error(input_path + ":" + std::to_string(line_number) + ": " + what);
    };
    if (line.empty() || line.front() < 'A' || line.front() > 'Z') fail("bad shared length");
    const std::size_t shared = static_cast<std::size_t>(line.front() - 'A');
    if (shared > word.size()) fail("shares more than the previous word has");
    word.resize(shared);
    word.append(line.substr(1));
    if (word.empty()) fail("empty word");
    out += word;
    out += '\n';
  }
  write_all(output_path, out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 5 && args[0] == "thai-frequency") {
      derive_thai_frequency(args[1], args[2], args[3], {args.begin() + 4, args.end()});
    } else if (args.size() == 3 && args[0] == "expand") {
      expand_front_coded(args[1], args[2]);
    } else {
      std::cerr << "usage: wordlist_tool thai-frequency SOURCE LAST_WORD OUTPUT OVERLAY...\n"
                   "       wordlist_tool expand FRONT_CODED OUTPUT\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "wordlist_tool: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
