// The program's input-method engine: every key of the focused application
// passes it before the application sees it. It stands for both input
// sources the typing integration switches between (US passes keys through,
// Thai Kedmanee types the Thai character of each key itself), shows each key
// to the program's taps, and replaces the text before the caret between the
// user's keys: keys that come while a replacement runs are held and passed
// on in their order after it.
//
// The EngineListener calls and everything the engine does with its actions
// run on the engine thread; the desktop's operations below may be called from
// any thread and reach the engine thread through actions.post().
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/ibus/engine_link.h"
#include "desktop/ibus/password_check.h"
#include "desktop/ibus/surrounding_text.h"
#include "desktop/tap_slot.h"

namespace quillora::ibus {

class TypingEngine final : public EngineListener {
 public:
  // How long a replacement waits for the application to send its text.
  static constexpr std::chrono::milliseconds kTextPatience{100};
  // How long a replacement made waits for the application's text to show
  // it: a loaded machine's applications answer late, and a change that
  // landed must not be taken for one that did not. The text that shows it
  // ends the wait at once.
  static constexpr std::chrono::milliseconds kVerifyPatience{1000};
  // An application's text that misses keys it was given is asked for again
  // this much later.
  static constexpr std::chrono::milliseconds kAskAgain{10};
  // A commit sent right after keys the application gets from its toolkit
  // (passed on or forwarded) overtakes them; sent this long after, it no
  // longer does.
  static constexpr std::chrono::milliseconds kCommitAfterForwardedKeys{50};
  // Through the X input method protocol a key passed on or forwarded
  // reaches the application ahead of commits still on their way (the
  // client's library puts it back at the head of its queue): in xterm, an
  // Enter right after a burst of Thai broke the line before its last
  // characters. There a key waits until this long after the last commit.
  static constexpr std::chrono::milliseconds kKeyAfterXimCommit{50};
  // Through GNOME Shell, the application drops a commit (and a delete) that
  // reaches it before mutter has the application's text after the previous
  // one (text-input-v3's serials): Thai typed in a burst lost a character in
  // four. A commit there waits until the application's text shows the one
  // before it, or this long; the commits of keys typed meanwhile go as one.
  static constexpr std::chrono::milliseconds kCommitEchoPatience{100};
  // How much of the application's text is kept on each side of the caret.
  static constexpr std::size_t kTextReach = kTextWindow;
  // After a field took the focus, how often and how soon again the
  // accessibility bus is asked what it is while it cannot tell.
  static constexpr int kAsksAfterFocus = 3;
  static constexpr std::chrono::milliseconds kAskAgainAfterFocus{100};
  // How much of the text before a replaced word must come out unchanged.
  static constexpr std::size_t kVerifiedContext = 32;
  // How long a caller waits for the engine thread to carry out a replacement.
  static constexpr std::chrono::seconds kReplaceLimit{2};

  // The engine starts in the US input source, not in use until the daemon
  // says so. `actions` and `password_check` must outlive it.
  TypingEngine(EngineActions& actions, PasswordCheck& password_check);
  ~TypingEngine() override;
  TypingEngine(const TypingEngine&) = delete;
  TypingEngine& operator=(const TypingEngine&) = delete;

  // ---- EngineListener: engine thread
  bool on_key(const EngineKey& key) override;
  void on_focus_in(std::string_view client) override;
  void on_focus_out() override;
  void on_reset() override;
  void on_surrounding_text(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor) override;
  void on_cursor_location(ScreenRect rect) override;
  void on_purpose(FieldPurpose purpose) override;
  void on_candidate_clicked(std::size_t index) override;
  void on_engine_active(bool active) override;
  void on_mode_picked(EngineMode mode) override;

  // ---- The desktop's operations (desktop.h): any thread
  // Taps see every key the engine sees, posted ones included, but none typed
  // into a field that is or may be a password or PIN field (one that says
  // so, one the accessibility bus names a password text, or one of which
  // neither tells). Keys of a field whose text the engine cannot read (its
  // application offers none, or it is a terminal: clients of the X input
  // method protocol, terminals, where a password prompt looks like any other
  // text) reach only the taps whose mask has kTapUnreadableFields.
  std::unique_ptr<EventTap> create_event_tap(std::uint64_t event_mask, TapCallback callback);
  std::shared_ptr<TapRunLoop> attach_to_run_loop(EventTap& tap);
  // False for a text while no field has the focus: it would be lost.
  bool post_key_event(const KeyEvent& event);
  // Blocks until the engine thread has carried it out, at most
  // kReplaceLimit: never call it on the engine thread (a tap's callback).
  // With `select_after`, a replacement made switches the mode before the
  // keys held meanwhile are passed on, and they are typed in the new mode.
  // A client that reports no selection (GTK 3 never does) may still have
  // one: its caret is taken to stand at whichever end of `selected` the text
  // fits, and nothing is changed where it fits both or neither. Its commit
  // would also delete a selection it does not report: where nothing is
  // expected selected, the change is made only where no selection can be
  // there (see reports_selection; or the text replaced was typed right
  // before the caret; or `none_selected_seen`, the caller saw none
  // elsewhere), else it ends SelectionUnknown.
  ReplaceOutcome replace_text_around_caret(const TextAroundCaret& expected, std::u16string_view replacement,
                                           std::string_view select_after = {}, bool none_selected_seen = false);
  // The focused field's text as its application reports it, split at its
  // selection; none where the field is not readable or the application
  // reports no text that shows every change the engine made. The
  // application is asked for its text first (a click changes it without a
  // word to the engine), and waited for up to kTextPatience: never call it
  // on the engine thread.
  std::optional<TextAroundCaret> text_around_caret();
  // The options in the daemon's list beside the caret; false where the list
  // is not used. Where the program can put a window of its own beside the
  // caret (`own_window_placeable`: on X11), the list stands in for it only
  // while the caret's place is not known; elsewhere (a Wayland session,
  // whose applications' carets the program's windows cannot reach) the list
  // is always used: the desktop places it, also where the engine is not
  // told the caret's place (a client that tells only its place in its
  // window). The list stands beside the focused field only: when the field
  // loses the focus it goes (the desktop would leave it at a corner of the
  // screen), and the taps then see a click, which ends the offer.
  bool show_candidates(const std::vector<std::u16string>& options, bool own_window_placeable);
  void hide_candidates();
  std::vector<std::string> enabled_input_source_ids() const;
  bool select_input_source(std::string_view id);
  // The input source whose characters the keys type now.
  std::string input_source() const;
  // Whether the daemon uses this engine now, and each change of it.
  bool active() const;
  TrustChanges& activity_changes() { return activity_changes_; }
  // The modifiers held after the last key the engine saw.
  std::uint64_t modifier_flags() const;

  // What the engine knows of the focused field.
  struct Field {
    FieldPurpose purpose = FieldPurpose::Other;
    // What the accessibility bus says it is; none until it answered, or
    // when it cannot tell.
    std::optional<ElementKind> element;
    // Its text may be shown: it is known to be no password field, and its
    // application offers its text.
    bool readable = false;
    // In screen coordinates; none where the desktop does not tell.
    std::optional<ScreenRect> caret;
    // Of a readable field: the window around the caret of the text the
    // application offers once it shows every key the engine let through,
    // else what was typed into the field since it took the focus, with the
    // caret after it. Offsets in code points.
    std::u32string text;
    std::uint32_t cursor = 0;
    std::uint32_t anchor = 0;
    // The text is the application's report, not only what was typed.
    bool reported = false;
    // Its application tells the input method its selection: it showed one
    // in this field, or in another field of the same program.
    bool reports_selection = false;
  };
  // None while no field has the focus.
  std::optional<Field> focused_field() const;

  // ---- Engine thread
  // The text a replacement expects around the caret, in code points.
  struct Expected {
    std::u32string before;
    std::u32string selected;
    std::u32string after;
  };
  // Replaces the expected text around the caret with `replacement`; `done`
  // gets the outcome on the engine thread. `select_after` as above.
  void replace_around_caret(Expected expected, std::u32string replacement, std::function<void(ReplaceOutcome)> done,
                            std::string_view select_after = {});
  // The same for `expected` right before the caret, nothing selected.
  void replace_before_caret(std::u32string expected, std::u32string replacement,
                            std::function<void(ReplaceOutcome)> done, std::string_view select_after = {});

 private:
  // What the engine sends the application, in the order of the keys.
  struct Output {
    enum class Kind { Commit, Forward };
    Kind kind = Kind::Commit;
    std::u32string text;
    EngineKey key;
    // Run once it was sent.
    std::function<void()> after;
    // The user's key (in `key`) that this output types.
    bool typed_by_user = false;
  };
  struct Request {
    Expected expected;
    std::u32string replacement;
    std::function<void(ReplaceOutcome)> done;
    // The caller saw elsewhere that nothing is selected.
    bool none_selected_seen = false;
    // False once the caller stopped waiting.
    std::function<bool()> wanted;
    // The mode the keys held meanwhile are typed in once it was made.
    std::optional<bool> thai_after;
  };
  enum class Phase { AwaitText, Probe, Verify, Typing };
  struct Running {
    std::uint64_t id = 0;
    Request request;
    Phase phase = Phase::AwaitText;
    bool deleted_in_bytes = false;
    // A text that shows the commit with other text before it than planned
    // says the delete took another amount than asked.
    bool delete_refuted = false;
    // The change as planned on the client's text (code points): the range
    // from `start`, `delete_before` of it before the caret and
    // `delete_total` in all, and what is committed in its place. The text
    // on both sides of it is checked too: an application that ignores the
    // delete leaves the old text beside the new one.
    std::u32string planned_on;
    std::size_t caret = 0;
    std::size_t start = 0;
    std::size_t delete_before = 0;
    std::size_t delete_total = 0;
    std::u32string replacement;
    // A first delete that tells how the client reads a delete's length:
    // the characters it takes read as bytes, and read as characters.
    std::size_t probe_as_bytes = 0;
    std::size_t probe_as_characters = 0;
  };

  // Shows the event to every serving tap; true when one dropped a key it
  // may drop. A key already passed on (not `held`) can be dropped by none.
  bool deliver(const InputEvent& event, bool held = true);
  // Takes the daemon's list away where it is shown; the taps see a click,
  // as the user's focus left the caret it stood beside.
  void withdraw_candidates();
  void post_on_engine_thread(const KeyEvent& event);
  // The text the key types in the current mode, when the engine types it
  // itself (Thai over a US keyboard map, US over a Thai one); none when the
  // key goes to the application as it is.
  std::optional<std::u32string> typed_by_engine(const EngineKey& key) const;
  // The user's own layout switch, as the keys show it: a group switch key
  // toggles the mode, and a change of the keyboard map's group that came
  // some other way sets it to that group's layout.
  void follow_users_switch(const EngineKey& key);
  // Engine thread: the mode the keys type in from the next key on, shown to
  // the desktop.
  void set_mode(EngineMode mode);
  bool holding() const;
  // Sends the output after everything sent or held before it.
  void send(Output output);
  void pump();
  void emit(Output& output);
  void hold_commits();
  void hold_keys();
  // A key the application handles itself changes the text before the caret
  // as the record tells.
  void note_key(const EngineKey& key);
  void note_commit(std::u32string_view text);
  void start_next_replacement();
  // Whether the application's text shows every change the engine let
  // through: it and the record end alike. Clients report their text late,
  // even after keys they got later, and a late text may still hold the word.
  bool shows_every_change(const SurroundingText& text) const;
  // Acts on a text that came while a replacement waits for one.
  void on_text_while_replacing();
  static std::optional<std::size_t> expected_start(const SurroundingText& text, const Expected& expected);
  // Where the client's offsets count bytes and the field's reading of a
  // delete's length is not known yet, a first delete tells it.
  void check_and_replace();
  // Sends a delete that takes characters of the range only, whichever way
  // the client reads its length, and differently each way; false where the
  // range has none such.
  bool send_probe();
  void on_text_while_probing(const SurroundingText& now);
  // Deletes the planned range but the `taken` characters before the caret
  // already gone, in `units`, and commits the replacement.
  void delete_and_commit(TextUnits units, std::size_t taken);
  void finish(ReplaceOutcome outcome);
  void answer_text_reads();
  // Switches the mode and types the user's keys held meanwhile in it.
  void retype_held_keys(bool thai);
  // A replacement waiting on the text of a field that is gone.
  void abandon_replacement();
  void arm_timeout(Phase phase, ReplaceOutcome outcome);
  void forget_field();
  // Asks the accessibility bus whether the focused field is a password field.
  void ask_whether_password();
  // Keys and text of the focused field reach no tap and no reader.
  bool field_secure() const;
  // The field is known to be one: its purpose or the accessibility bus says
  // so (unknown is secure too, until the bus answered).
  bool known_secure() const;
  // The taps see the keys typed while the bus had not answered yet, once it
  // answered that the field is none.
  void release_unseen_events();
  // The application sends the field's text (as far as the engine can tell).
  bool field_text_readable();
  // Reads the units of a text's offsets from what they fit and what the
  // client showed before; none where they cannot be told.
  std::optional<TextUnits> units_of(OffsetsFit fit);
  bool bytes_refuted() const;
  void distrust_bytes();
  void publish();

  EngineActions& actions_;
  PasswordCheck& password_check_;
  std::atomic<bool> thai_{false};
  // The group of the keyboard map the last letter key came in (Thai or
  // not); none before one came. After a group switch key the next letter
  // tells the new group without changing the mode again.
  std::optional<EngineMode> keyboard_group_;
  bool relearn_group_ = false;
  std::atomic<bool> active_{false};
  TrustChanges activity_changes_;
  std::atomic<std::uint64_t> flags_{0};

  mutable std::mutex taps_mutex_;  // guards taps_
  std::vector<std::weak_ptr<TapSlot>> taps_;

  // ---- Engine thread
  bool focused_ = false;
  // The daemon's name for the focused field's client.
  std::string client_;
  // Units the client's texts showed: for this field, and for each named
  // client. Clients whose replacements in bytes did not come out as
  // expected are refused any in bytes.
  std::optional<TextUnits> units_;
  std::map<std::string, TextUnits, std::less<>> client_units_;
  // Clients of one program each that showed a selection (GTK 4's do, GTK
  // 3's never), and whether the focused field's client is one or showed
  // one in this field.
  std::set<std::string, std::less<>> selection_clients_;
  bool reports_selection_ = false;
  std::vector<std::string> bytes_refuted_;
  // The units of surrounding_'s client offsets.
  TextUnits surrounding_units_ = TextUnits::CodePoints;
  // How the focused field's application reads a delete's length, where its
  // offsets count bytes: GNOME 43 relays every application as one client,
  // and there GTK 3 reads it in bytes, GTK 4 in characters. None until a
  // replacement's first delete told.
  std::optional<TextUnits> delete_units_;
  // The accessibility bus's answer for the focused field: none until it
  // came, or when it cannot tell; each focus asks again.
  std::optional<ElementKind> element_kind_;
  // An ask for this field has not been answered yet.
  bool password_asked_ = false;
  // What the taps would have seen before the bus answered; and whether more
  // was typed than is kept.
  std::vector<InputEvent> unseen_events_;
  bool unseen_overflowed_ = false;
  int asks_left_ = 0;
  std::uint64_t focus_generation_ = 0;
  // The focused application is known to handle forwarded keys before a
  // commit sent after them. Not so through the X input method protocol:
  // there each forwarded key makes a round trip of its own, and a commit
  // overtakes the BackSpaces before it.
  bool forwarded_keys_first_ = false;
  FieldPurpose purpose_ = FieldPurpose::Other;
  std::optional<ScreenRect> caret_;
  std::optional<SurroundingText> surrounding_;
  // The surrounding text came after the last change the engine knows of.
  bool fresh_ = false;
  // What was typed into the field since it took the focus (or was reset):
  // always the end of the text before the caret.
  std::u32string record_;
  // Key codes of presses the application never saw: their releases are
  // eaten too.
  std::vector<std::uint32_t> eaten_presses_;
  std::deque<Output> outputs_;
  // Keys that came while a replacement was asked for or ran.
  std::deque<Output> held_;
  // A key that changes text was passed on or forwarded less than
  // kCommitAfterForwardedKeys ago: commits wait. A forwarded one holds back
  // replacements too; a passed one is in the application's next text.
  bool commits_wait_ = false;
  bool recent_forward_ = false;
  std::uint64_t key_generation_ = 0;
  // A commit went to a client of the X input method protocol less than
  // kKeyAfterXimCommit ago: keys wait.
  bool keys_wait_ = false;
  std::uint64_t commit_generation_ = 0;
  // The daemon shows the program's options.
  bool candidates_shown_ = false;
  // Through GNOME Shell: the text committed last, until the application's
  // text shows it before the caret (kCommitEchoPatience).
  std::optional<std::u32string> unechoed_commit_;
  std::uint64_t echo_generation_ = 0;
  std::deque<Request> requests_;
  // Callers waiting for the application's next text.
  struct TextRead;
  std::vector<std::shared_ptr<TextRead>> text_reads_;
  std::optional<Running> running_;
  std::uint64_t next_request_id_ = 1;

  mutable std::mutex field_mutex_;  // guards field_
  std::optional<Field> field_;
};

}  // namespace quillora::ibus
