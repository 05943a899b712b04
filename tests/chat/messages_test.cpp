// Received frames, from a loopback peer through the receive step, into the history ring:
// every server message byte for byte, absent lines, unknown words, hostile text, and the
// frames the client sends in answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "chat/frame.h"
#include "chat/message_style.h"
#include "chat/messages.h"
#include "console/bell.h"
#include "console/screen.h"
#include "pc/bios.h"
#include "settings/settings.h"
#include "tests/chat/chat_fixture.h"

namespace {

class ServerMessages : public open_conversation {
 protected:
  void SetUp() override {
    open_conversation::SetUp();
    receive_reset();
  }
  void TearDown() override {
    settings_use(settings_values{});  // the tests that set some leave none in force
    open_conversation::TearDown();
  }

  // Runs receive steps until one yields a frame (bounded); false when none came.
  bool next_frame(frame_view* frame) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (receive_step(frame)) return true;
      connection_idle();
    }
    return false;
  }

  std::string nickname = "alice";  // the conversation's current nickname

  // Shows the next frame; returns what the loop must do then (false: no frame came).
  std::optional<message_action> show_next() {
    frame_view frame{};
    if (!next_frame(&frame)) return std::nullopt;
    message_action action = show_server_message(frame, nickname.c_str());
    drop_frame();
    return action;
  }

};

TEST_F(ServerMessages, EveryMessageInTheHistory) {
  struct row {
    std::string frame;
    std::vector<std::string> texts;  // UTF-8, emitted as code page 932
    message_action action;  // what the loop must do then
  };
  const std::string kilobyte(1000, 'k');
  const std::vector<row> rows = {
      {"OK\nfine\n\n", {"*** fine"}, MESSAGE_NOTHING},
      {"OK\n\n", {"*** (null)"}, MESSAGE_NOTHING},
      {"OK\n1\n2\n\n", {"*** 1"}, MESSAGE_NOTHING},
      {"ERROR\nno such member\n\n", {"*** ERROR:no such member"}, MESSAGE_NOTHING},
      {"ERROR\n\n", {"*** ERROR:(null)"}, MESSAGE_NOTHING},
      {"WHO\nalice\nbob\ncarol\ndave\n\n", {"*** メンバー一覧", "alice", "bob", "carol", "dave"}, MESSAGE_NOTHING},
      {"WHO\n\n", {"*** メンバー一覧"}, MESSAGE_NOTHING},
      {"SAY\nalice\nhello all\n\n", {"[alice] hello all"}, MESSAGE_NOTHING},
      {"SAY\nalice\n\n", {"[alice] (null)"}, MESSAGE_NOTHING},
      {"SAY\n\n", {"[(null)] (null)"}, MESSAGE_NOTHING},
      {"SAY\nme\n" + kilobyte + "\n\n", {"[me] " + kilobyte}, MESSAGE_NOTHING},
      {"SAY\n%s%n%x\n%9999999d%s\n\n", {"[%s%n%x] %9999999d%s"}, MESSAGE_NOTHING},
      {"CALL\nbob\nsee you at six\n\n", {"*** bob さんから電報が届きました", "see you at six"}, MESSAGE_NOTHING},
      {"CALL\nbob\n\n", {"*** bob さんから電報が届きました"}, MESSAGE_NOTHING},
      {"LOGON\ncarol\n\n", {"*** carol さんが logon しました"}, MESSAGE_NOTHING},
      {"LOGOFF\ncarol\n\n", {"*** carol さんが logoff しました"}, MESSAGE_NOTHING},
      {"NAME\ncarol\nキャロル\n\n", {"*** carol さんが名前を キャロル に変更しました"}, MESSAGE_NOTHING},
      {"NAME\ncarol\n\n", {"*** carol さんが名前を (null) に変更しました"}, MESSAGE_NOTHING},
      {"PULL\nlobby\n\n", {"*** チャンネル lobby へ呼ばれています"}, MESSAGE_NOTHING},
      {"PULL\n\n", {"*** チャンネル (null) へ呼ばれています"}, MESSAGE_NOTHING},
      {"XYZ\n1\n2\n3\n4\n5\n\n", {"Unkown XYZ", "1", "2", "3"}, MESSAGE_NOTHING},
      {"XYZ\n\n", {"Unkown XYZ"}, MESSAGE_NOTHING},
      {"XYZ\n1\n\n", {"Unkown XYZ", "1"}, MESSAGE_NOTHING},
      {"\n\n", {"Unkown "}, MESSAGE_NOTHING},
      {"ok\nfine\n\n", {"Unkown ok", "fine"}, MESSAGE_NOTHING},
      {"Say\na\nb\n\n", {"Unkown Say", "a", "b"}, MESSAGE_NOTHING},
      {"%n%s\n%x\n\n", {"Unkown %n%s", "%x"}, MESSAGE_NOTHING},
      {"OK\r\nx\n\n", {"Unkown OK\r", "x"}, MESSAGE_NOTHING},
      {"OK\n\x1b]0;title\x07\x1b[2J\n\n", {"*** \x1b]0;title\x07\x1b[2J"}, MESSAGE_NOTHING},
      {"END\n\n", {"*** Disconnect"}, MESSAGE_END},
      {"END\nbye\n\n", {"*** Disconnect"}, MESSAGE_END},
  };
  for (const row& r : rows) {
    std::vector<std::string> texts;
    for (const std::string& t : r.texts) texts.push_back(cp932(t));
    int16_t from = history_head();
    ASSERT_TRUE(peer.send(cp932(r.frame)));
    EXPECT_EQ(show_next(), r.action) << r.frame;
    EXPECT_EQ(history_lines_since(from), history_pieces(texts, 80)) << r.frame;
  }
}

TEST_F(ServerMessages, InvalidCodePage932IsStoredAsItCame) {
  const std::string line = "\x82\x81\x7F\x81\xFD\x83\xD9\xF0\x40\x80\xA0\xFD\xFE\xFF\x95\x5C";
  int16_t from = history_head();
  ASSERT_TRUE(peer.send("SAY\n\x82\n" + line + "\n\n"));
  EXPECT_EQ(show_next(), MESSAGE_NOTHING);
  // The nickname's lone lead byte would take the "]" as its trail: it is stored as the byte
  // that pairs with nothing and shows as the same substitute.
  EXPECT_EQ(history_lines_since(from), std::vector<std::string>{"[\xFD] " + line});
}

// The server's BEGIN asks the loop for a WHOALL; the message table itself sends nothing.
TEST_F(ServerMessages, BeginAsksForWhoall) {
  int16_t from = history_head();
  ASSERT_TRUE(peer.send("BEGIN\nwelcome to lobby\ntoday: quiet\n\n"));
  EXPECT_EQ(show_next(), MESSAGE_SEND_WHOALL);
  EXPECT_EQ(history_lines_since(from),
            (std::vector<std::string>{"*** Connect welcome to lobby", "today: quiet"}));

  from = history_head();
  ASSERT_TRUE(peer.send("BEGIN\n\n"));
  EXPECT_EQ(show_next(), MESSAGE_SEND_WHOALL);
  EXPECT_EQ(history_lines_since(from), std::vector<std::string>{"*** Connect (null)"});
  EXPECT_EQ(peer.read_available(0), "");
}

// The last ERROR frame's text is kept for the line that says why the conversation ended:
// cut to 255 bytes between characters, replaced by every later ERROR, by no other frame.
TEST_F(ServerMessages, LastErrorTextIsKept) {
  server_error_forget();
  std::string kanji;
  for (int i = 0; i < 300; ++i) kanji += "\x93\xE4";
  struct row {
    std::string frame;
    std::string kept;
  } rows[] = {
      {"ERROR\nthe room is full\n\n", "the room is full"},
      {"OK\nfine\n\n", "the room is full"},
      {"ERROR\nx" + kanji + "\n\n", "x" + kanji.substr(0, 254)},
      {"ERROR\n\n", ""},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(peer.send(r.frame));
    EXPECT_EQ(show_next(), MESSAGE_NOTHING) << r.frame;
    EXPECT_EQ(server_error_text(), r.kept) << r.frame;
  }
}

TEST_F(ServerMessages, FramesOfOneSendAreShownOnePerStep) {
  ASSERT_TRUE(peer.send("LOGON\na\n\nLOGON\nb\n\nLOGON\nc\n\n"));
  frame_view frame{};
  ASSERT_TRUE(next_frame(&frame));
  EXPECT_STREQ(frame.lines[0], "a");
  drop_frame();
  // Nothing more arrives, yet each held frame comes in the next step.
  for (const char* member : {"b", "c"}) {
    ASSERT_EQ(connection_bytes_ready(), 0);
    ASSERT_TRUE(receive_step(&frame)) << member;
    EXPECT_STREQ(frame.lines[0], member);
    drop_frame();
  }
  EXPECT_FALSE(receive_step(&frame));
}

// Under the settings: which texts highlight marks (another member's SAY that names the
// current nickname, every text of a CALL or a PULL), the [name] of a SAY in its colour (your
// own in the seventh), and when the bell rings. What is stored stays the text as it came.
TEST_F(ServerMessages, SettingsStyleTheTextsAndRingTheBell) {
  struct text_look {
    std::string text;  // UTF-8
    uint8_t attr;
    int span_from, span_length;
    uint8_t span_attr;
  };
  struct look_case {
    bool highlight, colours;
    settings_bell bell;
    std::string nickname, frame;
    std::vector<text_look> texts;
    bool rings;
    bool raw = false;  // the frame's bytes as they are, not UTF-8 to convert
  };
  const uint8_t T = 0x0F, H = STYLE_HIGHLIGHT_ATTR, OWN = STYLE_OWN_NAME_ATTR;
  const uint8_t BOB = STYLE_NAME_ATTRS[2], HAL = STYLE_NAME_ATTRS[0];
  const std::vector<look_case> cases = {
      // Nothing on: the texts plain, as without settings.
      {false, false, BELL_OFF, "alice", "SAY\nbob\nhi alice\n\n", {{"[bob] hi alice", T, 0, 0, T}}, false},
      {true, false, BELL_OFF, "alice", "SAY\nbob\nhi ALICE\n\n", {{"[bob] hi ALICE", H, 0, 0, T}}, false},
      {true, false, BELL_OFF, "alice", "SAY\nbob\nhi all\n\n", {{"[bob] hi all", T, 0, 0, T}}, false},
      // The sender's name is not the text: only line 2 is looked at.
      {true, false, BELL_MENTION, "alice", "SAY\nalicebot\nhi\n\n", {{"[alicebot] hi", T, 0, 0, T}}, false},
      // Your own SAY, as the server sends it back: never marked, whatever it says.
      {true, true, BELL_ALL, "alice", "SAY\nalice\nsee alice\n\n", {{"[alice] see alice", T, 0, 7, OWN}}, false},
      {false, true, BELL_OFF, "alice", "SAY\nbob\nhi\n\n", {{"[bob] hi", T, 0, 5, BOB}}, false},
      {true, true, BELL_MENTION, "alice", "SAY\nhal\nalice?\n\n", {{"[hal] alice?", H, 0, 5, HAL}}, true},
      // A SAY without a sender has no [name] to colour.
      {true, true, BELL_MENTION, "alice", "SAY\n\n", {{"[(null)] (null)", T, 0, 0, T}}, false},
      // A call and a pull: every text of them, whatever the nickname.
      {true, false, BELL_MENTION, "alice", "CALL\nbob\nsee you at six\n\n",
       {{"*** bob さんから電報が届きました", H, 0, 0, T}, {"see you at six", H, 0, 0, T}}, true},
      {true, true, BELL_OFF, "", "PULL\nlobby\n\n", {{"*** チャンネル lobby へ呼ばれています", H, 0, 0, T}}, false},
      // The bell without highlight: it rings on what highlight would mark.
      {false, false, BELL_MENTION, "alice", "SAY\nbob\nalice!\n\n", {{"[bob] alice!", T, 0, 0, T}}, true},
      {false, false, BELL_MENTION, "alice", "LOGON\ncarol\n\n", {{"*** carol さんが logon しました", T, 0, 0, T}}, false},
      {false, false, BELL_ALL, "alice", "LOGON\ncarol\n\n", {{"*** carol さんが logon しました", T, 0, 0, T}}, true},
      {false, false, BELL_ALL, "alice", "WHO\nbob\n\n", {{"*** メンバー一覧", T, 0, 0, T}, {"bob", T, 0, 0, T}}, true},
      {true, true, BELL_OFF, "alice", "WHO\nalice\n\n", {{"*** メンバー一覧", T, 0, 0, T}, {"alice", T, 0, 0, T}}, false},
      // A nickname's lone lead byte: stored as the substitute that pairs with nothing; the
      // span still covers the brackets.
      {false, true, BELL_OFF, "alice", "SAY\n\x82\nx\n\n", {{"[\xFD] x", T, 0, 3, STYLE_NAME_ATTRS[style_name_colour("\x82")]}},
       false, true},
  };
  for (const look_case& c : cases) {
    settings_values v;
    v.highlight = c.highlight;
    v.colours = c.colours;
    v.bell = c.bell;
    settings_use(v);
    nickname = c.nickname;
    bell_forget();
    memory_display_clear();
    const int16_t from = history_head();
    ASSERT_TRUE(peer.send(c.raw ? c.frame : cp932(c.frame)));
    ASSERT_TRUE(show_next().has_value()) << c.frame;
    std::vector<std::string> texts;
    for (const text_look& t : c.texts) texts.push_back(c.raw ? t.text : cp932(t.text));
    EXPECT_EQ(history_lines_since(from), history_pieces(texts, 80)) << c.frame;
    int16_t slot = from;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      const history_slot_style* style = history_style_of(slot);
      EXPECT_EQ(style->attr, c.texts[i].attr) << c.frame << " text " << i;
      EXPECT_EQ(style->span_from, c.texts[i].span_from) << c.frame << " text " << i;
      EXPECT_EQ(style->span_length, c.texts[i].span_length) << c.frame << " text " << i;
      if (c.texts[i].span_length > 0) {
        EXPECT_EQ(style->span_attr, c.texts[i].span_attr) << c.frame << " text " << i;
      }
      slot = static_cast<int16_t>((slot + 1) % history_capacity());
    }
    const memory_record* records = nullptr;
    int bells = 0;
    for (int i = 0, n = memory_display_records(&records); i < n; ++i) bells += records[i].kind == MEMORY_BELL;
    EXPECT_EQ(bells, c.rings ? 1 : 0) << c.frame;
  }
}

// Every row of a highlighted text is marked, and a [name] longer than a row is coloured on
// both of its rows.
TEST_F(ServerMessages, HighlightMarksEveryRowOfAText) {
  settings_values v;
  v.highlight = true;
  v.colours = true;
  settings_use(v);
  nickname = "alice";
  const std::string sender(85, 'n');
  const int16_t from = history_head();
  ASSERT_TRUE(peer.send("SAY\n" + sender + "\n" + std::string(150, 'y') + " alice\n\n"));
  ASSERT_TRUE(show_next().has_value());
  const int pieces = (2 + 85 + 1 + 150 + 6 + 79) / 80;
  ASSERT_EQ((history_head() - from + history_capacity()) % history_capacity(), pieces);
  const uint8_t colour = STYLE_NAME_ATTRS[style_name_colour(sender.c_str())];
  for (int i = 0; i < pieces; ++i) {
    const history_slot_style* style = history_style_of(static_cast<int16_t>((from + i) % history_capacity()));
    EXPECT_EQ(style->attr, STYLE_HIGHLIGHT_ATTR) << "row " << i;
    EXPECT_EQ(style->span_length, i == 0 ? 80 : i == 1 ? 7 : 0) << "row " << i;
    if (i < 2) {
      EXPECT_EQ(style->span_attr, colour);
    }
  }
}

// A flood of SAY frames under the settings, from members whose names take every road to
// their colour (short ones, one cut over two rows, a Japanese one, one ending on a lone
// lead byte, your own), some naming you: wherever a text's rows are drawn, scrolled back
// over the whole ring (its oldest text cut short by the ring) or after a relayout to
// another width, every cell shows the byte and the attribute the text came with.
TEST_F(ServerMessages, FloodedTextsKeepTheirLooksWhereverTheyAreDrawn) {
  settings_values v;
  v.timestamps = true;
  v.highlight = true;
  v.colours = true;
  v.bell = BELL_MENTION;
  v.marker = true;
  v.scrollback = 60;
  v.resize = RESIZE_RELAYOUT;
  settings_use(v);
  screen_close();
  memory_display_use(40, 12, true);
  ASSERT_EQ(screen_open(), 0);

  // A cell as it should show: its byte (the stamp's, which the clock decides, not looked
  // at) and its attribute.
  struct cell {
    uint8_t byte;
    uint8_t attr;
    bool stamp;
  };
  using text_cells = std::vector<cell>;
  struct member {
    std::string name;    // as sent
    std::string stored;  // as the history holds it
  };
  const std::vector<member> members = {
      {"bob", "bob"},
      {"hal", "hal"},
      {std::string(50, 'L'), std::string(50, 'L')},  // its [name] runs over two rows
      {"\x93\xFA", "\x93\xFA"},                     // 日: its trail byte is in the lead range
      {"x\x82", "x\xFD"},                           // a lone lead byte, stored as the substitute
      {"alice", "alice"},                           // your own
  };
  std::vector<text_cells> texts;
  // Sends `count` more frames in one write and shows them.
  const auto flood = [&](int count) {
    std::string frames;
    for (int n = 0; n < count; ++n) {
      const int i = static_cast<int>(texts.size());
      const member& m = members[static_cast<size_t>(i) % members.size()];
      const std::string said = "text " + std::to_string(i) + (i % 4 == 1 ? " ALICE" : "") + std::string(i % 3 * 17, 'z');
      frames += "SAY\n" + m.name + "\n" + said + "\n\n";
      const bool own = m.name == "alice";
      const uint8_t attr = !own && i % 4 == 1 ? STYLE_HIGHLIGHT_ATTR : TEXT_ATTR;
      const uint8_t name_attr = own ? STYLE_OWN_NAME_ATTR : STYLE_NAME_ATTRS[style_name_colour(m.name.c_str())];
      text_cells t(6, cell{0, attr, true});
      const std::string shown = "[" + m.stored + "]";
      for (const char c : shown) t.push_back({static_cast<uint8_t>(c), name_attr, false});
      for (const char c : " " + said) t.push_back({static_cast<uint8_t>(c), attr, false});
      texts.push_back(t);
    }
    ASSERT_TRUE(peer.send(frames));
    for (int n = 0; n < count; ++n) ASSERT_TRUE(show_next().has_value()) << "frame " << n;
  };
  // The ring as rows of cells: each text cut at the width (every character here is one
  // byte but 日, which no row boundary splits), the last `capacity` rows kept; `begins`
  // says which rows start a text.
  struct ring_model {
    std::vector<text_cells> rows;
    std::vector<bool> begins;
  };
  const auto cut = [](const std::vector<text_cells>& whole, int columns, size_t capacity) {
    ring_model ring;
    for (const text_cells& t : whole) {
      for (size_t at = 0; at < t.size(); at += static_cast<size_t>(columns)) {
        ring.rows.emplace_back(t.begin() + static_cast<long>(at), t.begin() + static_cast<long>(std::min(t.size(), at + columns)));
        ring.begins.push_back(at == 0);
      }
    }
    const size_t drop = ring.rows.size() > capacity ? ring.rows.size() - capacity : 0;
    ring.rows.erase(ring.rows.begin(), ring.rows.begin() + static_cast<long>(drop));
    ring.begins.erase(ring.begins.begin(), ring.begins.begin() + static_cast<long>(drop));
    return ring;
  };
  // Scrolled back to the oldest row, then down a window at a time to the newest: every row
  // of the window shows its row of the ring.
  const auto expect_ring_drawn = [](const ring_model& ring, const char* when) {
    const int capacity = history_capacity();
    ASSERT_EQ(static_cast<size_t>(capacity), ring.rows.size()) << when;
    history_scroll(static_cast<int16_t>(-capacity));
    for (;;) {
      display_flush();
      const int first = (history_top() - history_head() + capacity) % capacity;  // from the oldest
      for (int r = 0; r < console.history_rows; ++r) {
        const text_cells& row = ring.rows[static_cast<size_t>(first + r)];
        for (int k = 0; k < console.screen_columns; ++k) {
          const uint8_t* shown = video_cell(static_cast<int16_t>(r + 1), static_cast<int16_t>(k));
          const cell want = static_cast<size_t>(k) < row.size() ? row[static_cast<size_t>(k)] : cell{0, TEXT_ATTR, false};
          if (!want.stamp) {
            ASSERT_EQ(shown[0], want.byte) << when << ": ring row " << first + r << " column " << k;
          }
          ASSERT_EQ(shown[1], want.attr) << when << ": ring row " << first + r << " column " << k;
        }
      }
      if (first + console.history_rows >= capacity) break;
      history_scroll(console.history_rows);
    }
  };
  flood(120);
  expect_ring_drawn(cut(texts, 40, 60), "40 columns");

  // More texts than the ring holds, not drawn but for the window's last rows, then a
  // relayout: it joins the texts the ring holds (the oldest from its first row left) and
  // cuts them again.
  flood(120);
  const ring_model before = cut(texts, 40, 60);
  std::vector<text_cells> held;
  for (size_t r = 0; r < before.rows.size(); ++r) {
    if (r == 0 || before.begins[r]) held.emplace_back();
    held.back().insert(held.back().end(), before.rows[r].begin(), before.rows[r].end());
  }
  ASSERT_TRUE(memory_display_resize(33, 10));
  expect_ring_drawn(cut(held, 33, 60), "33 columns");
}

TEST_F(ServerMessages, DripFeedAndOverlongFrames) {
  // One byte at a time: double-byte characters and the frame end split across reads.
  const std::string say = "SAY\n" + cp932("謎") + "\n" + cp932("表示ソフト") + "\n\n";
  frame_view frame{};
  for (size_t i = 0; i + 1 < say.size(); ++i) {
    ASSERT_TRUE(peer.send(say.substr(i, 1)));
    for (int wait = 0; wait < 50 && connection_bytes_ready() == 0; ++wait) connection_idle();
    ASSERT_FALSE(receive_step(&frame)) << i;
  }
  ASSERT_TRUE(peer.send("\n"));
  ASSERT_TRUE(next_frame(&frame));
  EXPECT_EQ(std::string(frame.lines[1]), cp932("表示ソフト"));
  drop_frame();

  // Lines of 1023, 1024 and 1025 bytes and 64 KiB without an LF never show; the next
  // frame does.
  for (size_t length : {1023u, 1024u, 1025u, 65536u}) {
    int16_t from = history_head();
    ASSERT_TRUE(peer.send("SAY\nme\n" + std::string(length, 'x') + "\n\n" + "OK\nafter\n\n"));
    EXPECT_EQ(show_next(), MESSAGE_NOTHING) << length;
    EXPECT_EQ(history_lines_since(from), std::vector<std::string>{"*** after"}) << length;
  }
}

}  // namespace
