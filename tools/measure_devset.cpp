// Measures the offline engine (fix_words, no remembered typos) on TSV sets of
// the development-set format:
//
//   measure_devset FILE_OR_FOLDER...
//
// A folder stands for every *.tsv in it, in name order. Rows of three fields
// (typed, intended, kind) count how often the output is the intended text
// (restored), the typed text (left as typed) or anything else (changed); rows
// of two fields (text, kind) are correct input and count how often it comes
// back unchanged (kept). A file holds rows of one kind. Every set is reported
// per kind and in all, with the median and 95th percentile of the time per
// input.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "corrector/dictionary.h"
#include "corrector/words.h"

namespace {

namespace fs = std::filesystem;
using quillora::fix_words;

struct Row {
  std::string input;
  std::string intended;  // empty for correct input
  std::string kind;
};

struct Tally {
  std::size_t rows = 0;
  std::size_t restored = 0;  // or, for correct input, kept
  std::size_t as_typed = 0;
  std::size_t changed = 0;
  std::vector<double> micros;
};

std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto end = line.find(separator);
    fields.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return fields;
    line.remove_prefix(end + 1);
  }
}

// A set is all correct input or all typos: a file that mixes the two kinds
// of row, or that is not a regular file (a pipe would never end), is refused.
std::vector<Row> read_rows(const fs::path& path, bool& controls) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    std::fprintf(stderr, "%s: not a regular file\n", path.c_str());
    std::exit(1);
  }
  const auto text = quillora::read_file(path);
  if (!text) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::vector<Row> rows;
  std::size_t line_number = 0;
  std::size_t first_row = 0;
  std::size_t first_fields = 0;
  for (std::string_view line : split(*text, '\n')) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const auto fields = split(line, '\t');
    if (fields.size() != 2 && fields.size() != 3) {
      std::fprintf(stderr, "%s:%zu: a row of %zu fields\n", path.c_str(), line_number, fields.size());
      std::exit(1);
    }
    if (first_row == 0) {
      first_row = line_number;
      first_fields = fields.size();
    } else if (fields.size() != first_fields) {
      std::fprintf(stderr, "%s:%zu: a row of %zu fields, but row %zu has %zu: one kind of row per file\n",
                   path.c_str(), line_number, fields.size(), first_row, first_fields);
      std::exit(1);
    }
    if (fields.size() == 2) {
      rows.push_back({std::string(fields[0]), {}, std::string(fields[1])});
    } else {
      rows.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
    }
  }
  controls = first_fields == 2;
  return rows;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::ranges::sort(values);
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

double percent(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void print_tally(std::string_view kind, const Tally& t, bool controls) {
  const double median = percentile(t.micros, 0.5);
  const double p95 = percentile(t.micros, 0.95);
  if (controls) {
    std::printf("  %-12.*s %5zu  kept %5.1f %%  changed %5.1f %%  median %7.1f us  p95 %7.1f us\n",
                static_cast<int>(kind.size()), kind.data(), t.rows, percent(t.restored, t.rows),
                percent(t.changed, t.rows), median, p95);
  } else {
    std::printf(
        "  %-12.*s %5zu  restored %5.1f %%  as typed %5.1f %%  changed %5.1f %%  median %7.1f us  p95 %7.1f us\n",
        static_cast<int>(kind.size()), kind.data(), t.rows, percent(t.restored, t.rows),
        percent(t.as_typed, t.rows), percent(t.changed, t.rows), median, p95);
  }
}

void measure(const fs::path& path) {
  bool controls = false;
  const std::vector<Row> rows = read_rows(path, controls);
  std::map<std::string, Tally> by_kind;
  Tally all;
  const auto no_personal_typos = [](std::string_view text) { return std::string(text); };
  for (const Row& row : rows) {
    const auto start = std::chrono::steady_clock::now();
    const std::string output = fix_words(row.input, no_personal_typos).text;
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    for (Tally* t : {&by_kind[row.kind], &all}) {
      ++t->rows;
      t->micros.push_back(took.count());
      if (controls ? output == row.input : output == row.intended) {
        ++t->restored;
      } else if (!controls && output == row.input) {
        ++t->as_typed;
      } else {
        ++t->changed;
      }
    }
  }
  std::printf("%s\n", path.filename().c_str());
  for (const auto& [kind, tally] : by_kind) print_tally(kind, tally, controls);
  print_tally("all", all, controls);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure_devset FILE_OR_FOLDER...\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path arg = argv[i];
    if (!fs::is_directory(arg)) {
      files.push_back(arg);
      continue;
    }
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(arg)) {
      if (entry.path().extension() == ".tsv") found.push_back(entry.path());
    }
    std::ranges::sort(found);
    files.insert(files.end(), found.begin(), found.end());
  }
  // Built before the clock runs: a running program has it from start-up.
  quillora::DICTIONARY();
  for (const fs::path& file : files) measure(file);
  return 0;
}
