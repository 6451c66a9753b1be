// The program's engine on a real input-method daemon, with the GTK test
// application typing through it: keys before the application, the field's
// text around the caret, a replacement by delete + commit, forwarded keys,
// secure fields, and the engine in use as the user picks it.
#include "desktop/ibus/engine_host.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "desktop/ibus/surrounding_text.h"
#include "desktop/x11/test_app_driver.h"
#include "support/diag_capture.h"
#include "support/eventually.h"
#include "support/ibus_session.h"

// Last: Xlib defines names such as None and Bool as macros.
#include "desktop/x11/test_keyboard.h"

namespace quillora::ibus {
namespace {

using quillora::testing::eventually;
using quillora::testing::ibus_engine_in_use;
using quillora::testing::Keyboard;
using quillora::testing::kPatience;
using quillora::testing::kUsEngine;
using quillora::testing::pick_ibus_engine;
using quillora::testing::TestAppDriver;

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new quillora::testing::IbusSessionEnvironment);

constexpr auto kStartPatience = std::chrono::seconds(30);
constexpr std::uint32_t kModifierMasks = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod4Mask;

// What the daemon told the engine, for the test to wait on; eats the keys
// whose keyval is in `eaten`.
class RecordingListener final : public EngineListener {
 public:
  struct Record {
    std::vector<EngineKey> keys;
    std::optional<SurroundingText> surrounding;
    std::optional<ScreenRect> caret;
    std::vector<FieldPurpose> purposes;
    std::vector<bool> active;
    // The client of each field that took the focus.
    std::vector<std::string> clients;
  };

  void eat(std::vector<std::uint32_t> keyvals) {
    std::lock_guard lock(mutex_);
    eaten_ = std::move(keyvals);
  }
  // Waits for `done` to hold of what was told; false when it never did.
  bool wait_until(const std::function<bool(const Record&)>& done,
                  std::chrono::milliseconds patience = kPatience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return done(record_); });
  }
  Record record() {
    std::lock_guard lock(mutex_);
    return record_;
  }
  void forget_keys() {
    std::lock_guard lock(mutex_);
    record_.keys.clear();
  }

  bool on_key(const EngineKey& key) override {
    std::lock_guard lock(mutex_);
    record_.keys.push_back(key);
    changed_.notify_all();
    return std::ranges::find(eaten_, key.keyval) != eaten_.end();
  }
  void on_focus_in(std::string_view client) override {
    update([&](Record& r) { r.clients.emplace_back(client); });
  }
  void on_focus_out() override {}
  void on_reset() override {}
  void on_surrounding_text(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor) override {
    update([&](Record& r) { r.surrounding = SurroundingText{to_code_points(utf8), cursor, anchor}; });
  }
  void on_cursor_location(ScreenRect rect) override { update([&](Record& r) { r.caret = rect; }); }
  void on_purpose(FieldPurpose purpose) override { update([&](Record& r) { r.purposes.push_back(purpose); }); }
  void on_candidate_clicked(std::size_t) override {}
  void on_engine_active(bool active) override { update([&](Record& r) { r.active.push_back(active); }); }
  void on_mode_picked(EngineMode) override {}

 private:
  void update(const std::function<void(Record&)>& change) {
    std::lock_guard lock(mutex_);
    change(record_);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Record record_;
  std::vector<std::uint32_t> eaten_;
};

bool has_press(const RecordingListener::Record& record, std::uint32_t keyval) {
  return std::ranges::any_of(record.keys,
                             [&](const EngineKey& key) { return key.keyval == keyval && !(key.state & kReleaseMask); });
}

// The test application, the engine in use and the keyboard.
class EngineHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.wait_ready());
    auto started = EngineHost::start(listener_, kStartPatience);
    ASSERT_TRUE(started) << started.error();
    host_ = std::move(*started);
    // The daemon hands the focused field to the engine on its own time:
    // tap Shift until a key arrives.
    keyboard_.tap_shift_until([&] { return a_key_arrives(); });
    listener_.forget_keys();
  }
  void TearDown() override {
    host_.reset();
    keyboard_.lock_group(0);
    // The next test begins from the engine a session starts with.
    pick_ibus_engine(kUsEngine);
  }

  std::string text_of(const std::string& widget) {
    return nlohmann::json::parse(app_.command("text " + widget)).get<std::string>();
  }
  void set_text(const std::string& widget, const std::string& text) {
    ASSERT_EQ(app_.command("set " + widget + " " + nlohmann::json(text).dump()), "ok");
  }
  // Presses the keys of these characters of a US keyboard, in the layout
  // group that is active.
  void type(std::string_view us_keys) {
    for (const char c : us_keys) keyboard_.press(static_cast<KeySym>(c));
  }
  bool a_key_arrives() {
    return listener_.wait_until([](const auto& r) { return !r.keys.empty(); }, std::chrono::milliseconds(100));
  }
  // Runs `work` on the engine's thread and waits for it.
  void on_engine_thread(const std::function<void(EngineActions&)>& work) {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    ASSERT_TRUE(host_->actions().post([&] {
      work(host_->actions());
      std::lock_guard lock(mutex);
      done = true;
      done_changed.notify_all();
    }));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done_changed.wait_for(lock, kPatience, [&] { return done; }));
  }

  TestAppDriver app_;
  RecordingListener listener_;
  Keyboard keyboard_;
  std::unique_ptr<EngineHost> host_;
};

TEST_F(EngineHostTest, KeysReachTheEngineBeforeTheApplicationWhichNeverSeesTheEatenOnes) {
  listener_.eat({XK_x});
  ASSERT_EQ(app_.command("focus entry"), "ok");
  set_text("entry", "");
  struct Case {
    KeySym key;
    std::initializer_list<KeySym> modifiers;
    unsigned group;
    std::uint32_t keyval;
    std::uint32_t state;
  };
  const Case cases[] = {
      {XK_a, {}, 0, XK_a, 0},
      {XK_a, {XK_Shift_L}, 0, XK_A, ShiftMask},
      {XK_x, {}, 0, XK_x, 0},
      {XK_c, {XK_Control_L}, 0, XK_c, ControlMask},
      // The key of d gives ก in the Thai layout.
      {XK_d, {}, 1, XK_Thai_kokai, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(XKeysymToString(c.key) + std::string(" in group ") + std::to_string(c.group));
    keyboard_.lock_group(c.group);
    keyboard_.press(c.key, c.modifiers);
    const std::uint32_t keycode = keyboard_.code(c.key) - 8;
    ASSERT_TRUE(listener_.wait_until([&](const auto& r) {
      return std::ranges::any_of(r.keys,
                                 [&](const EngineKey& k) { return k.keycode == keycode && (k.state & kReleaseMask); });
    })) << "no release";
    const auto keys = listener_.record().keys;
    const auto press = std::ranges::find_if(keys, [&](const EngineKey& k) { return k.keycode == keycode; });
    ASSERT_NE(press, keys.end());
    EXPECT_EQ(press->keyval, c.keyval);
    EXPECT_EQ(press->state & (kModifierMasks | kReleaseMask), c.state);
    const auto release = std::find_if(press + 1, keys.end(), [&](const EngineKey& k) { return k.keycode == keycode; });
    ASSERT_NE(release, keys.end());
    EXPECT_EQ(release->state & (kModifierMasks | kReleaseMask), c.state | kReleaseMask);
    listener_.forget_keys();
  }
  EXPECT_TRUE(eventually([&] { return text_of("entry") == "aAก"; })) << text_of("entry");
}

TEST_F(EngineHostTest, TheFieldsTextAndCaretArriveAndDeleteWithCommitReplacesTheWordBeforeTheCaret) {
  std::istringstream frame_words(app_.command("frame"));
  ScreenRect frame;
  frame_words >> frame.x >> frame.y >> frame.width >> frame.height;
  for (const std::string widget : {"entry", "view"}) {
    SCOPED_TRACE(widget);
    ASSERT_EQ(app_.command("focus " + widget), "ok");
    set_text(widget, "");
    keyboard_.lock_group(1);
    type("l;ylfu8p[");
    ASSERT_TRUE(eventually([&] { return text_of(widget) == "สวัสดีคยบ"; })) << text_of(widget);
    // A Thai mark counts as one.
    const SurroundingText typed{U"สวัสดีคยบ", 9, 9};
    ASSERT_TRUE(listener_.wait_until([&](const auto& r) { return r.surrounding == typed; }));
    // The caret's rectangle, on the screen, inside the window.
    const auto caret = listener_.record().caret;
    ASSERT_TRUE(caret);
    EXPECT_GT(caret->height, 0);
    EXPECT_TRUE(caret->x >= frame.x && caret->x < frame.x + frame.width && caret->y >= frame.y &&
                caret->y + caret->height <= frame.y + frame.height)
        << caret->x << "," << caret->y << " " << caret->width << "x" << caret->height;
    on_engine_thread([](EngineActions& actions) {
      EXPECT_TRUE(actions.client_offers_surrounding_text());
      actions.delete_surrounding_text(-2, 2);
      actions.commit_text(U"รับ");
    });
    EXPECT_TRUE(eventually([&] { return text_of(widget) == "สวัสดีครับ"; })) << text_of(widget);
    const SurroundingText replaced{U"สวัสดีครับ", 10, 10};
    EXPECT_TRUE(listener_.wait_until([&](const auto& r) { return r.surrounding == replaced; }));
  }
}

// How a word is replaced where the application ignores the delete:
// BackSpaces handed on, then the text committed a little later.
TEST_F(EngineHostTest, ForwardedKeysAndALaterCommitReachTheApplicationInOrder) {
  ASSERT_EQ(app_.command("focus entry"), "ok");
  set_text("entry", "");
  type("abc");
  ASSERT_TRUE(eventually([&] { return text_of("entry") == "abc"; })) << text_of("entry");
  const std::uint32_t backspace = keyboard_.code(XK_BackSpace) - 8;
  on_engine_thread([&](EngineActions& actions) {
    for (int i = 0; i < 2; ++i) {
      actions.forward_key({XK_BackSpace, backspace, 0});
      actions.forward_key({XK_BackSpace, backspace, kReleaseMask});
    }
    actions.run_later(std::chrono::milliseconds(50), [&actions] { actions.commit_text(U"xy"); });
  });
  EXPECT_TRUE(eventually([&] { return text_of("entry") == "axy"; })) << text_of("entry");
}

TEST_F(EngineHostTest, APasswordFieldSaysSoOrSendsNoKeysAtAll) {
  struct Case {
    const char* secret;
    bool keys_reach_the_engine;
  };
  // A hidden entry keeps its keys from every input method; one that shows
  // its text sends them with its purpose.
  for (const Case& c : {Case{"on", false}, Case{"off", true}}) {
    SCOPED_TRACE(std::string("secret ") + c.secret);
    ASSERT_EQ(app_.command(std::string("secret password ") + c.secret), "ok");
    const auto purposes = listener_.record().purposes.size();
    ASSERT_EQ(app_.command("focus password"), "ok");
    set_text("password", "");
    type("pq");
    ASSERT_TRUE(eventually([&] { return text_of("password") == "pq"; })) << text_of("password");
    if (c.keys_reach_the_engine) {
      EXPECT_TRUE(listener_.wait_until([&](const auto& r) {
        return r.purposes.size() > purposes && r.purposes.back() == FieldPurpose::Password;
      }));
    }
    // Keys arrive in order: once a key typed afterwards is in, the
    // password's keys were too, if they ever come.
    ASSERT_EQ(app_.command("focus entry"), "ok");
    set_text("entry", "");
    type("z");
    ASSERT_TRUE(listener_.wait_until([](const auto& r) { return has_press(r, XK_z); }));
    // The application has it too before the focus moves on.
    ASSERT_TRUE(eventually([&] { return text_of("entry") == "z"; })) << text_of("entry");
    const auto record = listener_.record();
    EXPECT_EQ(has_press(record, XK_p), c.keys_reach_the_engine);
    EXPECT_EQ(has_press(record, XK_q), c.keys_reach_the_engine);
    listener_.forget_keys();
  }
  ASSERT_EQ(app_.command("secret password on"), "ok");
}

// An application typing through the X input method protocol handles the
// keys the engine forwards after the engine's commits: the engine is told
// which kind of client each field is, from the second focus on (the first
// comes before the daemon asked the engine whether it wants to know).
TEST_F(EngineHostTest, TheEngineIsToldWhetherAFieldTypesThroughTheXInputMethod) {
  const auto focus_reaches = [&](const std::function<bool(const std::string&)>& client_is) {
    return eventually([&] {
      keyboard_.hold(XK_Shift_L, true);
      keyboard_.hold(XK_Shift_L, false);
      return listener_.wait_until([&](const auto& r) { return !r.clients.empty() && client_is(r.clients.back()); },
                                  std::chrono::milliseconds(100));
    });
  };
  {
    TestAppDriver xim_app({"env", "GTK_IM_MODULE=xim", X11_TEST_APP});
    ASSERT_TRUE(xim_app.wait_ready());
    EXPECT_TRUE(focus_reaches([](const std::string& client) { return client == kXimClient; }));
  }
  // Back in the application that types through the daemon's own module.
  EXPECT_TRUE(focus_reaches([](const std::string& client) { return !client.empty() && client != kXimClient; }));
}

TEST_F(EngineHostTest, TheUsersPickStandsAndThePreviousEngineComesBackAtTheEnd) {
  ASSERT_EQ(app_.command("focus entry"), "ok");
  set_text("entry", "");
  EXPECT_EQ(ibus_engine_in_use(), "quillora");
  EXPECT_EQ(listener_.record().active, std::vector<bool>{true});
  const quillora::testing::DiagCapture diag;

  // The user picks another engine: ours hears so and leaves it.
  ASSERT_TRUE(pick_ibus_engine("xkb:th::tha"));
  ASSERT_TRUE(listener_.wait_until([](const auto& r) { return r.active == std::vector<bool>{true, false}; }));
  type("q");
  ASSERT_TRUE(eventually([&] { return text_of("entry") == "q"; })) << text_of("entry");
  EXPECT_FALSE(has_press(listener_.record(), XK_q));
  EXPECT_EQ(ibus_engine_in_use(), "xkb:th::tha");

  // And picks ours again.
  ASSERT_TRUE(pick_ibus_engine("quillora"));
  ASSERT_TRUE(listener_.wait_until([](const auto& r) { return r.active == std::vector<bool>{true, false, true}; }));
  type("w");
  EXPECT_TRUE(listener_.wait_until([](const auto& r) { return has_press(r, XK_w); }));
  EXPECT_EQ(diag.lines(), (std::vector<std::string>{
                              "[Quillora] IBus: xkb:th::tha was picked; the typing help waits until the engine "
                              "quillora is picked again (ibus engine quillora)\n",
                              "[Quillora] IBus: typing through the engine quillora; the engine in use before was "
                              "xkb:th::tha\n",
                          }));

  // The end gives back the engine in use before ours was picked.
  host_.reset();
  EXPECT_EQ(ibus_engine_in_use(), "xkb:th::tha");

  // Unless the user has picked another meanwhile.
  auto started = EngineHost::start(listener_, kStartPatience);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(ibus_engine_in_use(), "quillora");
  ASSERT_TRUE(pick_ibus_engine(kUsEngine));
  started->reset();
  EXPECT_EQ(ibus_engine_in_use(), kUsEngine);
}

TEST_F(EngineHostTest, AfterTheDaemonRestartsTheEngineIsThereToPickButNotTakenBack) {
  ASSERT_EQ(app_.command("focus entry"), "ok");
  ASSERT_EQ(quillora::testing::ChildProcess({"ibus", "restart"}).wait(), 0);
  ASSERT_TRUE(listener_.wait_until([](const auto& r) { return r.active == std::vector<bool>{true, false}; }));
  // Ours can be picked once registered with the new daemon.
  ASSERT_TRUE(eventually([] { return pick_ibus_engine("quillora"); }));
  ASSERT_TRUE(listener_.wait_until([](const auto& r) { return r.active == std::vector<bool>{true, false, true}; }));
  listener_.forget_keys();
  keyboard_.tap_shift_until([&] { return a_key_arrives(); });
}

// A socket that takes connections and never says a word, as a hung
// daemon's would.
class SilentSocket {
 public:
  explicit SilentSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
  }
  ~SilentSocket() { ::close(fd_); }

 private:
  int fd_;
};

// A socket that closes every connection, as a daemon does that is replaced
// by another; `on_connection` is called when this process connects. (The
// session's other clients of the daemon watch its address file and come
// too.)
class SocketOfADaemonGoingAway {
 public:
  SocketOfADaemonGoingAway(const std::filesystem::path& path, std::function<void()> on_connection)
      : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this, on_connection = std::move(on_connection)] {
      for (int connection; (connection = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == ::getpid() &&
            !connected_.exchange(true)) {
          on_connection();
        }
        ::close(connection);
      }
    });
  }
  ~SocketOfADaemonGoingAway() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  bool connected() const { return connected_; }

 private:
  int fd_;
  std::atomic<bool> connected_ = false;
  std::thread thread_;
};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A desktop restarts its daemon as it settles, maybe while the program
// starts (GNOME Shell does once Xwayland is up): the address read first
// names a daemon that closes the connection, and the one replacing it then
// publishes its own. The engine starts on the new one and is in use.
TEST(EngineHost, StartsOnTheDaemonThatReplacesOneGoingAwayMeanwhile) {
  const auto runtime = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR"));
  const auto published = std::filesystem::directory_iterator(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) /
                                                             "ibus/bus")
                             ->path();
  ASSERT_TRUE(eventually([&] { return file_text(published).find("IBUS_DAEMON_PID=") != std::string::npos; }));
  const std::string real_address = file_text(published);
  write_file(published,
             "IBUS_ADDRESS=unix:path=" + (runtime / "going").string() + "\nIBUS_DAEMON_PID=" + std::to_string(::getpid()) +
                 "\n");
  {
    const SocketOfADaemonGoingAway going(runtime / "going", [&] { write_file(published, real_address); });
    RecordingListener listener;
    auto started = EngineHost::start(listener, kStartPatience);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(ibus_engine_in_use(), "quillora");
    EXPECT_EQ(listener.record().active, std::vector<bool>{true});
    EXPECT_TRUE(going.connected());
  }
  EXPECT_EQ(file_text(published), real_address);
  write_file(published, real_address);
  EXPECT_TRUE(pick_ibus_engine(kUsEngine));
}

TEST(EngineHost, SaysWhyWhenNoDaemonAnswers) {
  EXPECT_TRUE(EngineHost::daemon_answers(kStartPatience));
  const auto folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR"));
  const SilentSocket silent(folder / "silent");
  struct Case {
    std::filesystem::path socket;
    std::string reason;
  };
  for (const Case& c : {Case{folder / "nothing", "IBus did not accept a connection"},
                        Case{folder / "silent", "IBus did not answer within 1000 ms (connecting to ibus-daemon)"}}) {
    SCOPED_TRACE(c.socket.filename().string());
    ::setenv("IBUS_ADDRESS", ("unix:path=" + c.socket.string()).c_str(), 1);
    EXPECT_FALSE(EngineHost::daemon_answers(std::chrono::seconds(1)));
    RecordingListener listener;
    const auto started = EngineHost::start(listener, std::chrono::seconds(1));
    ::unsetenv("IBUS_ADDRESS");
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with(c.reason)) << started.error();
    EXPECT_TRUE(listener.record().active.empty());
  }
}

}  // namespace
}  // namespace quillora::ibus
