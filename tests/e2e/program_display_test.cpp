// The whole program on a desktop of its own (virtual display, session and
// accessibility buses, window manager), driven as a user would: clicks and
// keys through XTest, the tray menu's items, and the pages read back.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "app/app_context.h"
#include "base/environment.h"
#include "desktop/x11/test_app_driver.h"
#include "e2e/program_driver.h"
#include "support/child_process.h"
#include "support/desktop_session.h"
#include "support/eventually.h"
#include "support/fake_http_server.h"
#include "support/flooding_server.h"
#include "support/temp_home.h"
#include "support/x11_windows.h"
#include "updater/update_server.h"

namespace quillora::testing {
namespace {

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new DesktopSessionEnvironment);

// Below this count of colours a window shows nothing (a blank or one-colour box).
constexpr std::size_t kDrawnColours = 16;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for the window to show a view: painting follows the page's layout.
// Its last picture stays as `picture`.
bool shows_a_view(const std::string& title, const std::string& picture) {
  return eventually([&] { return keep_screenshot(title, picture) >= kDrawnColours; }, kProgramPatience);
}

class Program : public ::testing::Test {
 protected:
  // Starts the program and waits for its main window's first view.
  void start(std::vector<std::string> argv = {PROGRAM_HOST}) {
    program_.emplace(std::move(argv));
    ASSERT_TRUE(eventually([] { return shown_window("Quillora") != 0; }, kProgramPatience)) << "no main window";
    ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-composer-input')"))
        << main().last_failure();
    // This desktop has no tray: its note in the main window is closed, as a
    // user would close it, so that nothing moves under the tests' clicks.
    ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-no-tray-banner')"));
    ASSERT_TRUE(main().click(kMainWindow, ".qz-no-tray-banner .qz-banner-close"));
    ASSERT_TRUE(main().wait_until(kMainWindow, "!document.querySelector('.qz-no-tray-banner')"));
  }
  ProgramDriver& main() { return *program_; }

  // No view edits the server's address: it is set as any view sets settings,
  // with the Medium level, whose panel is the local model server's. The
  // views push their own copies once at start; the last push wins, so the
  // change is made again until it holds.
  void show_model_server_panel(const std::string& url) {
    const std::string change = "window.__quillora.invoke('get_settings', {}).then((s) => window.__quillora.invoke("
                               "'update_settings', {settings: {...s, ai_mode: 'ollama_fast', ollama_url: '" +
                               url + "'}})), true";
    const std::string panel = "Boolean(document.querySelector('.qz-model-download'))";
    ASSERT_TRUE(eventually(
        [&] {
          (void)main().eval(kMainWindow, change);
          return eventually([&] { return main().eval(kMainWindow, panel) == ParsedJson(true); },
                            std::chrono::seconds(2));
        },
        kProgramPatience))
        << main().text_of(kMainWindow, ".qz-ai-tab").value_or("no AI tab");
  }

  // Opens the shortcut pop-up (in edit mode when `edit`) and, with an
  // action, starts capturing its combination.
  void open_shortcut_editor(bool edit) {
    ASSERT_TRUE(main().click(kMainWindow, ".qz-pill-button"));
    ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-shortcut-popup')"));
    if (edit) {
      ASSERT_TRUE(main().click(kMainWindow, ".qz-shortcut-edit"));
    }
  }
  void capture(const std::string& action) {
    ASSERT_TRUE(main().click(kMainWindow, "[data-action='" + action + "']"));
    ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-shortcut-row-capturing')"));
  }

  // Another application with a text field, focused, as the one the user types in.
  TestAppDriver& other_application() {
    other_.emplace();
    EXPECT_TRUE(other_->wait_ready());
    EXPECT_EQ(other_->command("focus entry"), "ok");
    return *other_;
  }

  TempHome home_;
  std::optional<ProgramDriver> program_;
  std::optional<TestAppDriver> other_;
};

TEST_F(Program, TheComposerFixesATextAtTheLowLevel) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(main().text_of(kMainWindow, ".qz-level-chip-label"), "Low");
  ASSERT_TRUE(main().click(kMainWindow, ".qz-composer-input"));
  // Keys go where the focus is once the window manager has given it.
  ASSERT_TRUE(main().wait_until(
      kMainWindow, "document.hasFocus() && document.activeElement === document.querySelector('.qz-composer-input')"));
  // สวัสดี typed on a US keyboard.
  main().type("l;ylfu");
  ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-composer-input').value === 'l;ylfu'"))
      << "the typed keys did not reach the composer: "
      << main().eval(kMainWindow, "document.querySelector('.qz-composer-input').value").value_or("no page");
  main().keyboard().press(XK_Return, {XK_Control_L});

  ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-result-text')"));
  EXPECT_EQ(main().text_of(kMainWindow, ".qz-result-text"), "สวัสดี");
  const auto engine = main().text_of(kMainWindow, ".qz-result-engine");
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->ends_with(" ms")) << *engine;

  // The fix is kept in the history, newest first.
  ASSERT_TRUE(main().click(kMainWindow, ".qz-tab:nth-child(3)"));
  ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-history-fixed')"));
  EXPECT_EQ(main().text_of(kMainWindow, ".qz-history-original"), "l;ylfu");
  EXPECT_EQ(main().text_of(kMainWindow, ".qz-history-fixed"), "สวัสดี");
  EXPECT_EQ(main().text_of(kMainWindow, ".qz-tab:nth-child(3)"), "ประวัติ (1)");
  EXPECT_TRUE(shows_a_view("Quillora", "e2e_main_window.ppm")) << "see e2e_main_window.ppm";
}

TEST_F(Program, AModelIsPulledFromTheLocalServerWithItsProgress) {
  FakeHttpServer server;
  server.reply("GET", "/api/tags", FakeReply{.body = R"({"models":[]})"});
  FakeReply pull;
  pull.pieces = {{.text = "{\"status\":\"pulling manifest\"}\n"},
                 {.text = "{\"status\":\"downloading\",\"completed\":496,\"total\":1000}\n"},
                 {.text = "{\"status\":\"success\"}\n", .held = true}};
  server.reply("POST", "/api/pull", pull);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(show_model_server_panel(server.url()));

  ASSERT_TRUE(main().click(kMainWindow, ".qz-model-download"));
  ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-model-download').textContent === '50%'"))
      << main().text_of(kMainWindow, ".qz-model-download").value_or("no button");
  EXPECT_EQ(main().eval(kMainWindow, "document.querySelector('.qz-pull-fill').style.width"), ParsedJson("50%"));
  EXPECT_EQ(main().text_of(kMainWindow, ".qz-pull-status"), "downloading");

  server.release();
  EXPECT_TRUE(main().wait_until(kMainWindow, "!document.querySelector('.qz-pull')"))
      << "the download did not end: " << main().text_of(kMainWindow, ".qz-model-card").value_or("no card");
  const auto requests = server.requests();
  const auto pulled = std::ranges::find(requests, std::string("POST"), &RecordedRequest::method);
  ASSERT_NE(pulled, requests.end());
  EXPECT_NE(pulled->body.find("qwen2.5:1.5b"), std::string::npos) << pulled->body;
}

// Resident memory of the process `root` and all its descendants (the
// program and its web processes), in KiB.
std::size_t tree_resident_kib(pid_t root) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::string stat = read_text(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parents[std::stoi(name)] = parent;
  }
  std::size_t total = 0;
  for (const auto& [pid, parent] : parents) {
    pid_t up = pid;
    while (up > 1 && up != root) up = parents.contains(up) ? parents[up] : 0;
    if (up != root) continue;
    std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) total += std::stoul(line.substr(6));
    }
  }
  return total;
}

// A local model server that floods a pull with progress once grew the
// program to gigabytes, froze its pages and kept it from ending on SIGTERM.
TEST_F(Program, AFloodingModelServerLeavesThePagesAnsweringTheMemoryFlatAndTheExitPrompt) {
  FloodingServer flood(1'500'000, std::chrono::seconds(60));
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(show_model_server_panel(flood.url()));
  ASSERT_TRUE(main().click(kMainWindow, ".qz-model-download"));

  ASSERT_TRUE(eventually([&] { return flood.lines_sent() >= 50'000; }, kProgramPatience)) << "the flood began";
  const std::size_t early = tree_resident_kib(main().pid());
  const std::size_t early_lines = flood.lines_sent();
  ASSERT_TRUE(eventually([&] { return flood.lines_sent() >= early_lines + 300'000; }, kProgramPatience));

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(main().eval(kMainWindow, "document.querySelector('.qz-pull-status') !== null"), ParsedJson(true));
  const auto answered_in = std::chrono::steady_clock::now() - asked;
  // Generous, as every limit on real time here: the point is that it answers at all.
  EXPECT_LT(answered_in, std::chrono::seconds(10));
  const std::size_t later = tree_resident_kib(main().pid());
  EXPECT_LT(later, early + 100 * 1024) << "KiB resident, " << early << " KiB early in the flood";

  ASSERT_EQ(::kill(main().pid(), SIGTERM), 0);
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(main().wait_for_exit(), 0);
  const auto ended_in = std::chrono::steady_clock::now() - signalled;
  EXPECT_LT(ended_in, std::chrono::seconds(10));
  std::printf("flood: %zu lines sent; resident %zu KiB early, %zu KiB later; page answered in %lld ms; ended %lld ms "
              "after SIGTERM\n",
              flood.lines_sent(), early, later,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(answered_in).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ended_in).count()));
}

TEST_F(Program, ASettingChangedInTheQuickPanelShowsInTheMainWindow) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string main_auto = "document.querySelector('.qz-switch').getAttribute('aria-checked')";
  ASSERT_EQ(main().eval(kMainWindow, main_auto), "true");

  ASSERT_EQ(main().command("quick-panel"), "ok");
  ASSERT_TRUE(eventually([] { return shown_window("Quillora Quick") != 0; }, kProgramPatience));
  ASSERT_TRUE(main().wait_until(kPopoverWindow, "document.querySelector('.qz-tile-on')"));
  EXPECT_TRUE(shows_a_view("Quillora Quick", "e2e_quick_panel.ppm")) << "see e2e_quick_panel.ppm";
  ASSERT_TRUE(main().click(kPopoverWindow, ".qz-tile"));

  EXPECT_TRUE(main().wait_until(kMainWindow, main_auto + " === 'false'")) << "the main window still shows Auto on";
  EXPECT_TRUE(
      main().wait_until(kPopoverWindow, "document.querySelector('.qz-tile').getAttribute('aria-pressed') === 'false'"));
}

TEST_F(Program, ANewShortcutRecordedInTheEditorWorksAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_shortcut_editor(true));
  ASSERT_NO_FATAL_FAILURE(capture("keymap"));
  main().keyboard().press(XK_j, {XK_Control_L, XK_Alt_L});
  ASSERT_TRUE(main().wait_until(
      kMainWindow, "[...document.querySelectorAll(\"[data-action='keymap'] .qz-shortcut-cap\")]"
                   ".map((cap) => cap.textContent).join(' ') === 'Ctrl Alt J'"))
      << main().text_of(kMainWindow, "[data-action='keymap']").value_or("no row");
  EXPECT_NE(read_text(home_.data_folder() / "shortcuts.json").find("Ctrl+Alt+J"), std::string::npos);

  // Pressed anywhere: the floating keyboard comes and goes.
  main().keyboard().press(XK_j, {XK_Control_L, XK_Alt_L});
  EXPECT_TRUE(eventually([] { return shown_window("Quillora Keymap") != 0; }, kProgramPatience));
  EXPECT_TRUE(main().wait_until(kKeymapWindow, "document.querySelector('.qz-kb-visible')"));
  main().keyboard().press(XK_j, {XK_Control_L, XK_Alt_L});
  EXPECT_TRUE(main().wait_until(kKeymapWindow, "!document.querySelector('.qz-kb-visible')"));
}

TEST_F(Program, ACombinationInUseIsRefusedByTheEditorAndRunsNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(open_shortcut_editor(true));
  ASSERT_NO_FATAL_FAILURE(capture("fix_max"));
  // The floating keyboard's shortcut: the grab lets it go to the editor.
  main().keyboard().press(XK_k, {XK_Super_L, XK_Shift_L});
  ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-shortcut-error')"));
  EXPECT_EQ(main().text_of(kMainWindow, ".qz-shortcut-error"), "คีย์ลัด \"Super+Shift+K\" ซ้ำกับคำสั่งอื่น");
  EXPECT_EQ(main().eval(kMainWindow, "document.querySelector('.qz-shortcut-row-capturing') === null"), ParsedJson(true));
  EXPECT_EQ(main().eval(kKeymapWindow, "document.querySelector('.qz-kb-visible') === null"), ParsedJson(true))
      << "the shortcut ran";

  // The capture over, the same keys show the keyboard again.
  main().keyboard().press(XK_k, {XK_Super_L, XK_Shift_L});
  EXPECT_TRUE(main().wait_until(kKeymapWindow, "document.querySelector('.qz-kb-visible')"));
}

TEST_F(Program, AShortcutAnotherProgramHoldsIsShownInTheEditor) {
  // Another program holds Super+Shift+K before the program starts.
  Keyboard other;
  Display* display = other.display();
  const unsigned held_modifiers = XkbKeysymToModifiers(display, XK_Super_L) | ShiftMask;
  XGrabKey(display, static_cast<int>(other.code(XK_k)), held_modifiers, DefaultRootWindow(display), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-shortcut-refused-dot')"));
  ASSERT_NO_FATAL_FAILURE(open_shortcut_editor(false));
  EXPECT_EQ(main().eval(kMainWindow, "[...document.querySelectorAll('.qz-shortcut-row-refused')]"
                                     ".map((row) => row.dataset.action).join(' ')"),
            ParsedJson("keymap"));
  EXPECT_EQ(main().text_of(kMainWindow, ".qz-shortcut-hint"), "บางคีย์ลัดใช้ไม่ได้");

  // Moved to keys no one holds, it is in force and the warning goes.
  ASSERT_TRUE(main().click(kMainWindow, ".qz-shortcut-edit"));
  ASSERT_NO_FATAL_FAILURE(capture("keymap"));
  main().keyboard().press(XK_j, {XK_Control_L, XK_Alt_L});
  EXPECT_TRUE(main().wait_until(kMainWindow, "!document.querySelector('.qz-shortcut-refused-dot')"));
  XUngrabKey(display, static_cast<int>(other.code(XK_k)), held_modifiers, DefaultRootWindow(display));
  XSync(display, False);
}

TEST_F(Program, TheFloatingKeyboardFromTheTrayMenuTypesThai) {
  ASSERT_NO_FATAL_FAILURE(start());
  TestAppDriver& other = other_application();

  ASSERT_EQ(main().command("tray toggle-keymap"), "ok");
  ASSERT_TRUE(eventually([] { return shown_window("Quillora Keymap") != 0; }, kProgramPatience));
  ASSERT_TRUE(main().wait_until(kKeymapWindow, "document.querySelector('.qz-kb-visible')"));
  EXPECT_EQ(main().text_of(kKeymapWindow, "[data-key='D'] .qz-kb-key-face"), "ก");
  EXPECT_EQ(main().text_of(kKeymapWindow, "[data-key='L'] .qz-kb-key-face"), "ส");
  EXPECT_TRUE(shows_a_view("Quillora Keymap", "e2e_keyboard.ppm")) << "see e2e_keyboard.ppm";

  ASSERT_TRUE(main().click(kKeymapWindow, "[data-key='D']"));
  EXPECT_TRUE(eventually([&] { return other.command("text entry") == "\"ก\""; }, kProgramPatience))
      << other.command("text entry");
}

// The tray's quit, and a terminal's Ctrl+C to the program's process group
// (which reaches the program through the process that was started).
TEST_F(Program, QuittingFromTheTrayOrBySignalWritesTheWordCounts) {
  const std::function<void(ProgramDriver&)> endings[] = {
      [](ProgramDriver& program) { ASSERT_EQ(program.command("tray quit"), "ok"); },
      [](ProgramDriver& program) { ASSERT_EQ(::kill(program.pid(), SIGINT), 0); },
  };
  for (std::size_t row = 0; row < std::size(endings); ++row) {
    SCOPED_TRACE(row == 0 ? "tray quit" : "SIGINT");
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(start());
    TestAppDriver& other = other_application();
    // The first counted word is written at once, the next within 30 s or at exit.
    main().type("hello world ");
    ASSERT_TRUE(eventually([&] { return other.command("text entry") == "\"hello world \""; }, kProgramPatience));
    const auto counts = home.data_folder() / "word_counts.json";
    ASSERT_TRUE(eventually([&] { return read_text(counts).find("hello") != std::string::npos; }, kProgramPatience));
    // The tap sees a key after the application has shown it, later by the
    // bus calls it makes per key (a password field's keys are never its), and
    // nothing outside the program tells when it has counted the last word:
    // give it ample time before the quit.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    ASSERT_NO_FATAL_FAILURE(endings[row](main()));
    EXPECT_EQ(main().wait_for_exit(), 0);
    const std::string written = read_text(counts);
    EXPECT_NE(written.find("\"hello\":1"), std::string::npos) << written;
    EXPECT_NE(written.find("\"world\":1"), std::string::npos) << written;
    program_.reset();
    other_.reset();
  }
}

// A quit at any moment after an Auto Space fix, the HUD's return to idle
// (1.1 s after) among them: the tasks the fix left end or never start, and
// the program ends with status 0 every time.
TEST_F(Program, QuittingAtAnyMomentAfterAFixEndsWithStatusZero) {
  for (const int moment : {0, 500, 1000, 1080, 1100, 1120, 1200, 1400}) {
    SCOPED_TRACE(::testing::Message() << "SIGINT " << moment << " ms after the fix");
    TempHome home;
    ASSERT_NO_FATAL_FAILURE(start());
    TestAppDriver& other = other_application();
    // สวัสดีคยบ on the Thai layout's keys; Auto Space makes it สวัสดีครับ.
    main().keyboard().lock_group(1);
    main().type("l;ylfu8p[ ");
    ASSERT_TRUE(eventually([&] { return other.command("text entry") == "\"สวัสดีครับ \""; }, kProgramPatience))
        << other.command("text entry");
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    ASSERT_EQ(::kill(main().pid(), SIGINT), 0);
    EXPECT_EQ(main().wait_for_exit(), 0);
    main().keyboard().lock_group(0);
    program_.reset();
    other_.reset();
  }
}

TEST_F(Program, ANewerSignedReleaseIsInstalledIntoTheProgramWhichRestarts) {
  UpdateServer server;
  // The new release is a program that says it was started, and how.
  const std::string release = "#!/bin/sh\necho \"restarted $*\"\n";
  server.publish("1.0.5", "Faster fixes", server.keys.sign(release));
  server.serve_package(release);
  const auto copy = home_.path() / "bin" / "quillora";
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(PROGRAM_HOST, copy);
  const std::string endpoint = server.config().endpoints.front();
  const std::string pubkey = server.config().pubkey;
  ASSERT_NO_FATAL_FAILURE(start({copy.string(), "--update-endpoint", endpoint, "--update-pubkey", pubkey}));

  ASSERT_EQ(main().command("tray check-update"), "ok");
  ASSERT_TRUE(main().wait_until(kMainWindow, "document.querySelector('.qz-update-banner .qz-banner-pill-blue')"));
  EXPECT_NE(main().text_of(kMainWindow, ".qz-update-banner").value_or("").find("1.0.5"), std::string::npos);
  ASSERT_TRUE(main().click(kMainWindow, ".qz-update-banner .qz-banner-pill-blue"));

  EXPECT_EQ(main().read_line(), "restarted --update-endpoint " + endpoint + " --update-pubkey " + pubkey);
  EXPECT_EQ(read_text(copy), release);
  struct stat status {};
  ASSERT_EQ(::stat(copy.c_str(), &status), 0);
  EXPECT_TRUE(status.st_mode & S_IXUSR) << "the installed program keeps the old one's mode";
}

// A PNG's width and height, from its header; none when it is no PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::filesystem::path& path) {
  const std::string data = read_text(path);
  if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  const auto big_endian = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
  };
  return std::pair{big_endian(16), big_endian(20)};
}

TEST(InstalledProgram, InstallsItsFilesIntoThePrefixStartsFromThereAndItsEntryBringsTheWindowBack) {
  TempHome home;
  const auto prefix = home.path() / "prefix";
  const auto config = home.path() / "config";
  {
    const ScopedEnvironmentVariable config_home("XDG_CONFIG_HOME", config.c_str());
    ChildProcess install({CMAKE_COMMAND, "--install", BUILD_TREE, "--prefix", prefix.string()});
    ASSERT_EQ(install.wait(), 0);
  }

  const auto program = prefix / "bin" / "quillora";
  const auto entry = prefix / "share" / "applications" / "quillora.desktop";
  const auto components = prefix / "share" / "ibus" / "component";
  const auto component = components / "quillora.xml";
  std::set<std::filesystem::path> expected{program, prefix / "bin" / "quillora-program", prefix / "bin" / "quillora-relay",
                                          entry, component};
  for (const int size : {ICON_SIZES}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const auto icon = prefix / "share" / "icons" / "hicolor" / folder / "apps" / "quillora.png";
    expected.insert(icon);
    EXPECT_EQ(png_size(icon), std::pair(std::uint32_t(size), std::uint32_t(size))) << icon;
  }
  std::set<std::filesystem::path> installed;
  for (const auto& file : std::filesystem::recursive_directory_iterator(prefix)) {
    if (!file.is_directory()) installed.insert(file.path());
  }
  EXPECT_EQ(installed, expected) << "nothing else is installed";
  EXPECT_EQ(::access(program.c_str(), X_OK), 0);

  ChildProcess validate({"desktop-file-validate", entry.string()}, true);
  std::string complaints;
  while (const auto line = validate.read_line(kProgramPatience)) complaints += *line + "\n";
  EXPECT_EQ(validate.wait(), 0) << complaints;
  EXPECT_EQ(complaints, "");
  const std::string text = read_text(entry);
  EXPECT_NE(text.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=quillora\n"), std::string::npos) << text;
  // The input method starts the installed program, and reads its component
  // from the user's folder from the next login.
  EXPECT_NE(read_text(component).find("<exec>&apos;" + program.string() + "&apos;</exec>"), std::string::npos);
  EXPECT_EQ(read_text(config / "environment.d" / "60-quillora-ibus.conf"),
            "IBUS_COMPONENT_PATH=" + components.string() + ":${IBUS_COMPONENT_PATH:-/usr/share/ibus/component}\n");

  // The shipped program checks for updates 20 s after start, at its real
  // address: a proxy on this machine that takes nothing keeps it here.
  const ScopedEnvironmentVariable proxy("https_proxy", "http://127.0.0.1:9");
  ChildProcess started({program.string()});
  ASSERT_TRUE(shows_a_view("Quillora", "e2e_installed_main.ppm")) << "no main window from the installed program";

  // Where no tray can bring it back, the desktop's entry does: started
  // again as a launcher starts it, the running program shows its window.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  ask_to_close(display, shown_window("Quillora"));
  XCloseDisplay(display);
  ASSERT_TRUE(eventually([] { return shown_window("Quillora") == 0; }, kProgramPatience)) << "closing hides it";
  ChildProcess launched({"gio", "launch", entry.string()});
  EXPECT_EQ(launched.wait(), 0);
  EXPECT_TRUE(eventually([] { return shown_window("Quillora") != 0; }, kProgramPatience)) << "shown again";
}

// The command line a launcher runs for the entry, given no files, read as
// GLib's does: the key file's string escapes, then the field codes (%% is %,
// the others stand for the files), then the quoting.
std::vector<std::string> exec_command_line(const std::filesystem::path& entry) {
  std::vector<std::string> arguments;
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr)) {
      std::string expanded;
      for (const char* at = exec; *at != '\0'; ++at) {
        if (at[0] != '%' || at[1] == '\0') {
          expanded += *at;
        } else if (*++at == '%') {
          expanded += '%';
        }
      }
      g_free(exec);
      gchar** argv = nullptr;
      if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** argument = argv; *argument != nullptr; ++argument) arguments.emplace_back(*argument);
        g_strfreev(argv);
      }
    }
  }
  g_key_file_free(file);
  return arguments;
}

// What `cmake --install` says and its status, the prefix passed as one argument.
std::pair<int, std::string> install_into(const std::filesystem::path& prefix) {
  ChildProcess install({"sh", "-c", "exec \"$0\" --install \"$1\" --prefix \"$2\" 2>&1", CMAKE_COMMAND, BUILD_TREE,
                        prefix.string()},
                       true);
  std::string said;
  while (const auto line = install.read_line(kProgramPatience)) said += *line + "\n";
  return {install.wait(), said};
}

TEST(InstalledProgram, ItsEntryRunsItFromAPrefixWithCharactersTheEntryMustEscape) {
  TempHome home;
  // (CMake's install takes a backslash in a prefix for a folder separator.)
  const auto prefix = home.path() / "my apps \"new\" 'x' $HOME `id` %f ~;&|#";
  const auto [status, said] = install_into(prefix);
  ASSERT_EQ(status, 0) << said;
  const auto entry = prefix / "share" / "applications" / "quillora.desktop";
  ChildProcess validate({"desktop-file-validate", entry.string()}, true);
  std::string complaints;
  while (const auto line = validate.read_line(kProgramPatience)) complaints += *line + "\n";
  EXPECT_EQ(validate.wait(), 0) << complaints;
  EXPECT_EQ(complaints, "");
  EXPECT_EQ(exec_command_line(entry), std::vector<std::string>{(prefix / "bin" / "quillora").string()})
      << read_text(entry);
}

// A line break in the program's path would end Exec and start a line of the
// path's choosing: refused, with nothing installed.
TEST(InstalledProgram, RefusesAPrefixWithAControlCharacterBeforeInstallingAnything) {
  TempHome home;
  for (const std::string name : {"apps\nExec=/bin/sh -c id", "apps\tmine", "apps\rmine", "apps\x7fmine"}) {
    const auto prefix = home.path() / name;
    const auto [status, said] = install_into(prefix);
    EXPECT_NE(status, 0) << name;
    EXPECT_NE(said.find("Quillora cannot be installed there"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(prefix)) << name << ": installed into";
  }
}

}  // namespace
}  // namespace quillora::testing
