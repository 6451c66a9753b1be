// The component file the install writes, read back by the input-method
// daemon's own library as the daemon reads it: every install folder, however
// named, comes back as the one program to start, and the engine as the
// running program registers it.
#include "desktop/ibus/engine_component.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <ibus.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quillora::ibus::testing {
namespace {

struct Engine {
  std::string name;
  std::string layout;
  std::string symbol;
  std::string language;
  bool operator==(const Engine&) const = default;
};

struct Read {
  std::string exec;
  std::vector<std::string> argv;
  std::vector<Engine> engines;
};

Read read_back(const std::string& xml) {
  const auto path = std::filesystem::path(::testing::TempDir()) / "quillora.xml";
  std::ofstream(path, std::ios::binary) << xml;
  IBusComponent* component = ibus_component_new_from_file(path.c_str());
  if (component == nullptr) return {};
  Read read;
  read.exec = ibus_component_get_exec(component);
  gchar** argv = nullptr;
  if (g_shell_parse_argv(read.exec.c_str(), nullptr, &argv, nullptr)) {
    for (gchar** arg = argv; *arg != nullptr; ++arg) read.argv.emplace_back(*arg);
    g_strfreev(argv);
  }
  GList* engines = ibus_component_get_engines(component);
  for (GList* engine = engines; engine != nullptr; engine = engine->next) {
    auto* desc = IBUS_ENGINE_DESC(engine->data);
    read.engines.push_back({ibus_engine_desc_get_name(desc), ibus_engine_desc_get_layout(desc),
                            ibus_engine_desc_get_symbol(desc), ibus_engine_desc_get_language(desc)});
  }
  g_list_free(engines);
  g_object_unref(component);
  return read;
}

// The engine comes under two names, one per mode it starts in (two sources
// the desktop switches between), both typing over the US layout.
TEST(EngineComponent, TheDaemonReadsTheEngineInBothModesAndStartsTheInstalledProgramWhateverItsFolderIsCalled) {
  const std::string programs[] = {
      "/usr/bin/quillora",
      "/home/user/.local/bin/quillora",
      "/opt/a b/it's/<x> & \"y\"/quillora",
      "/opt/$HOME/`id`/quillora",
      "/opt/line\n</exec><exec>/bin/sh\n/quillora",
      "/opt/tab\tcr\r\x01\x1f/quillora",
      "/opt/ไทย/quillora",
  };
  const auto lines = [](const std::string& text) { return std::ranges::count(text, '\n'); };
  const auto plain_lines = lines(component_xml(programs[0], "0.1.0"));
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const std::string xml = component_xml(program, "0.1.0");
    // Nothing of the folder's name starts a line or an element of its own.
    EXPECT_EQ(lines(xml), plain_lines);
    EXPECT_EQ(xml.find("<exec>/bin/sh"), std::string::npos);
    const Read read = read_back(xml);
    EXPECT_EQ(read.argv, std::vector<std::string>{program});
    using C = EngineComponent;
    const std::vector<Engine> engines = {{std::string(C::kEngineName), "us", std::string(C::kSymbol), "th"},
                                         {std::string(C::kThaiEngineName), "us", std::string(C::kThaiSymbol), "th"}};
    EXPECT_EQ(read.engines, engines);
  }
}

TEST(EngineComponent, TheSessionsEnvironmentAddsTheUsersFolderBeforeTheDaemonsOwn) {
  struct Case {
    std::string folder;
    std::string line;  // empty: refused
  };
  const Case cases[] = {
      {"/home/user/.local/share/ibus/component",
       "IBUS_COMPONENT_PATH=/home/user/.local/share/ibus/component:${IBUS_COMPONENT_PATH:-/usr/share/ibus/component}\n"},
      {"/home/a b/$x/\\'\"`",
       "IBUS_COMPONENT_PATH=/home/a\\ b/\\$x/\\\\\\'\\\"\\`:${IBUS_COMPONENT_PATH:-/usr/share/ibus/component}\n"},
      {"/home/user\nPATH=/tmp", ""},
      {"/home/user\x7f", ""},
      {"/home/a:b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto line = component_path_environment(c.folder);
    if (c.line.empty()) {
      EXPECT_FALSE(line.has_value());
    } else {
      ASSERT_TRUE(line.has_value()) << line.error();
      EXPECT_EQ(*line, c.line);
    }
  }
}

}  // namespace
}  // namespace quillora::ibus::testing
