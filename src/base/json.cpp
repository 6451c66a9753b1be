/*
 * Turns outside text into a JSON tree with a depth limit, and values back into text. Reading
 * drives the JSON library's event parser with a handler that passes each event on to the library's
 * own tree builder, while three parallel stacks record the open containers, so a failure can name
 * its place and hand over the part already built. The entry reader and the plain parser both go
 * through that one reader. The rest words type errors and writes numbers and text.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillora {

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json json_float(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest text that reads back as this float, then that text as a
  // double: the JSON writer prints the double in its own shortest form.
  char buf[32];
  // 0.82f widened straight to double would print as 0.8199999928474426; its shortest float text is
  // "0.82", which strtod reads as the double 0.82. to_chars writes no terminator, so one is put at
  // `end` before strtod runs, and 32 bytes leave room for it.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc{}) return nullptr;
  *end = '\0';
  return std::strtod(buf, nullptr);
}

namespace {

// The library's own text quotes the token read so far, which for a string
// can be the whole input, so only the kind of fault is taken from it.
std::string syntax_fault(std::string_view library_text) {
  if (library_text.find("surrogate") != std::string_view::npos) return "a lone surrogate in a string";
  if (library_text.find("UTF-8") != std::string_view::npos) return "invalid UTF-8 in a string";
  if (library_text.find("control character") != std::string_view::npos) return "a control character in a string";
  if (library_text.find("unexpected end of input") != std::string_view::npos) return "the text ends too early";
  return "not valid JSON";
}

// Builds the tree through the library's own builder, counting depth and
// following the path, so that a refusal can say where it happened.
class DepthLimitedReader {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<ParsedJson>;

  // The builder writes into `root` and `watch` is held by reference, so both must outlive the
  // reader. With exceptions off, a syntax error comes back as false instead of being thrown.
  DepthLimitedReader(ParsedJson& root, const JsonNameWatch& watch, std::size_t max_depth)
      : dom_(root, /*allow_exceptions=*/false), watch_(watch), max_depth_(max_depth) {}

  // The builder stores the value first, then value() moves the enclosing array on to its next
  // position.
  bool null() { return value(dom_.null()); }
  bool boolean(bool v) { return value(dom_.boolean(v)); }
  bool number_integer(ParsedJson::number_integer_t v) { return value(dom_.number_integer(v)); }
  bool number_unsigned(ParsedJson::number_unsigned_t v) { return value(dom_.number_unsigned(v)); }
  bool number_float(ParsedJson::number_float_t v, const std::string& text) { return value(dom_.number_float(v, text)); }
  bool string(std::string& v) { return value(dom_.string(v)); }
  bool binary(ParsedJson::binary_t& v) { return value(dom_.binary(v)); }

  // The depth check runs before the builder sees the container, so a refused one adds nothing to
  // the tree. False stops the parse.
  bool start_object(std::size_t size) { return open(false) && dom_.start_object(size); }
  bool start_array(std::size_t size) { return open(true) && dom_.start_array(size); }
  bool end_object() { return close(dom_.end_object()); }
  bool end_array() { return close(dom_.end_array()); }

  bool key(std::string& name) {
    // open_.size() already counts the object that holds this name, hence 1 for a top-level member.
    // A name comes only inside an open object, so path_ is not empty here.
    if (watch_) watch_(open_.size(), name);
    path_.back() = name;
    return dom_.key(name);
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& error) {
    // Returning the builder's false ends the parse but leaves the tree as it stands, which is what
    // read_json hands out as `partial`.
    fail(syntax_fault(error.what()) + " at byte " + std::to_string(position));
    return dom_.parse_error(position, {}, error);
  }

  const std::optional<std::string>& failure() const { return failure_; }
  // The path to the value being read; an array's entry is its position.
  std::vector<std::string> path() const {
    // For {"a":[1,2,x the stacks hold an object with name "a" and an array with two finished
    // entries, so the path is "a", "2". An object whose first name has not been read yet gives an
    // empty name.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < open_.size(); ++i) {
      names.push_back(open_[i] ? std::to_string(elements_[i]) : path_[i]);
    }
    return names;
  }

 private:
  bool open(bool array) {
    // With a limit of 64, the 64th nested container opens and the 65th is refused. Nothing is
    // pushed then, so path() still describes the place of the refusal.
    if (open_.size() >= max_depth_) {
      fail("nested deeper than " + std::to_string(max_depth_) + " levels");
      return false;
    }
    open_.push_back(array);
    path_.emplace_back();
    elements_.push_back(0);
    return true;
  }
  bool close(bool ok) {
    // The three stacks must grow and shrink together, since path() reads them by one index. After
    // the pop, the closed container counts as one finished value of its parent.
    open_.pop_back();
    path_.pop_back();
    elements_.pop_back();
    return value(ok);
  }
  // A value has been read whole: the enclosing array moves to its next entry.
  bool value(bool ok) {
    // Empty when the value is the whole document. Objects are counted too, but path() uses the
    // count for arrays alone.
    if (!elements_.empty()) ++elements_.back();
    return ok;
  }
  void fail(std::string message) {
    if (!failure_) failure_ = std::move(message);
  }

  Dom dom_;
  const JsonNameWatch& watch_;
  const std::size_t max_depth_;
  std::vector<bool> open_;  // per open container: true for an array
  std::vector<std::string> path_;
  std::vector<std::size_t> elements_;
  std::optional<std::string> failure_;
};

}  // namespace

std::expected<ParsedJson, JsonReadError> read_json(std::string_view text, const JsonNameWatch& watch_names,
                                                   std::size_t max_depth) {
  ParsedJson root;
  DepthLimitedReader reader(root, watch_names, max_depth);
  if (ParsedJson::sax_parse(text.begin(), text.end(), &reader)) return root;
  // The fields are filled in order, so the message and path are taken from the reader before the
  // tree is moved out.
  return std::unexpected(JsonReadError{
      .message = reader.failure().value_or("not valid JSON"),
      .path = reader.path(),
      .partial = std::move(root),
  });
}

std::optional<std::string> read_json_entries(std::string_view text, const JsonNameWatch& watch_names,
                                             const JsonEntryTaker& take, std::string_view entries) {
  auto file = read_json(text, watch_names);
  // Moving the tree out does not change whether `file` holds a value or an error, so the tests of
  // `file` below still work.
  const ParsedJson parsed = file ? std::move(*file) : std::move(file.error().partial);
  std::optional<std::string> problem;
  if (!file) problem = file.error().message;
  if (!parsed.is_object()) return file ? std::optional<std::string>("not a JSON object") : problem;
  std::size_t invalid = 0;
  for (const auto& [name, value] : parsed.items()) {
    // In text cut off inside a member, that member arrives here as null: {"a":1,"b": gives a = 1
    // and b = null.
    if (!take(name, value)) ++invalid;
  }
  // A read error takes precedence over the count, because the null left by the break may itself
  // have been turned down.
  if (invalid > 0 && !problem) problem = std::to_string(invalid) + " invalid " + std::string(entries);
  return problem;
}

std::optional<ParsedJson> parse_json(std::string_view text) {
  auto value = read_json(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string json_value_description(const ParsedJson& value) {
  switch (value.type()) {
    case ParsedJson::value_t::null:
      return "null";
    case ParsedJson::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case ParsedJson::value_t::number_integer:
    case ParsedJson::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case ParsedJson::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case ParsedJson::value_t::string:
      // dump supplies the quotes and escapes, so the description stays on one line even when the
      // string holds line breaks.
      return "string " + value.dump(-1, ' ', false, ParsedJson::error_handler_t::replace);
    case ParsedJson::value_t::array:
      return "sequence";
    case ParsedJson::value_t::object:
      return "map";
    case ParsedJson::value_t::binary:
      return "bytes";
    case ParsedJson::value_t::discarded:
      break;
  }
  return "nothing";
}

std::string json_type_error(const ParsedJson& found, std::string_view expected) {
  return "invalid type: " + json_value_description(found) + ", expected " + std::string(expected);
}

}  // namespace quillora
