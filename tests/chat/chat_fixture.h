// What the conversation tests share: capturing the standard streams, reading back the
// history ring, code page 932 texts through iconv, and a connection to a loopback peer (the
// scratch configuration comes from tests/support).
#pragma once
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chat/connection.h"
#include "console/history.h"
#include "console/screen.h"
#include "console/video.h"
#include "net/net.h"
#include "pc/bios.h"
#include "tests/support/memory_display.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_config.h"

// Redirects fds 1 and 2 to temporary files from construction to stop().
class captured_streams {
 public:
  captured_streams() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i) {
      char name[] = "/tmp/varnel-chat-streamXXXXXX";
      files_[i] = mkstemp(name);
      unlink(name);
      saved_[i] = dup(i + 1);
      dup2(files_[i], i + 1);
    }
  }
  ~captured_streams() { stop(); }
  // Puts the streams back; then out() and err() hold what was written.
  void stop() {
    if (files_[0] < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i) {
      dup2(saved_[i], i + 1);
      close(saved_[i]);
      text_[i] = read_all(files_[i]);
      close(files_[i]);
      files_[i] = -1;
    }
  }
  const std::string& out() const { return text_[0]; }
  const std::string& err() const { return text_[1]; }

 private:
  static std::string read_all(int fd) {
    std::string s;
    char chunk[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) s.append(chunk, static_cast<size_t>(n));
    return s;
  }
  int files_[2] = {-1, -1};
  int saved_[2] = {-1, -1};
  std::string text_[2];
};

// A UTF-8 text as the code page 932 bytes that go on the wire and into the history.
inline std::string cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8;
  std::string out(in.size() * 2 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t src_left = in.size(), dst_left = out.size();
  EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), static_cast<size_t>(-1)) << utf8;
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

// The history lines stored from slot `from` up to the current head, oldest first.
inline std::vector<std::string> history_lines_since(int16_t from) {
  std::vector<std::string> lines;
  for (int16_t s = from; s != history_head(); s = static_cast<int16_t>((s + 1) % history_capacity())) {
    const uint8_t* slot = history_slot(s);
    std::string line(reinterpret_cast<const char*>(slot), HISTORY_LINE);
    lines.push_back(line.c_str());
  }
  return lines;
}

// The history lines that `texts` give on a screen `columns` wide: each cut into pieces.
inline std::vector<std::string> history_pieces(const std::vector<std::string>& texts, int columns) {
  std::vector<std::string> pieces;
  for (const std::string& text : texts) {
    for (size_t at = 0; at < text.size(); at += static_cast<size_t>(columns)) {
      pieces.push_back(text.substr(at, static_cast<size_t>(columns)));
    }
  }
  return pieces;
}

// The text of one screen row of the shadow buffer, trailing empty cells left off.
inline std::string screen_row_text(int16_t row) {
  std::string text;
  for (int16_t k = 0; k < console.screen_columns; ++k) text += static_cast<char>(video_cell(row, k)[0]);
  return text.substr(0, text.find_last_not_of('\0') + 1);
}

// connect_server to `peer` with its texts captured; the peer has accepted on return.
inline void connect_to(LoopbackServer& peer) {
  captured_streams streams;
  ASSERT_EQ(connect_server(LOOPBACK_ADDRESS, peer.port()), 0);
  ASSERT_TRUE(peer.accept(5000));
  streams.stop();
  ASSERT_EQ(streams.out(), "waiting...\rconnect   \n");
}

// Ends the connection of `peer` with its texts captured: the peer closes first.
inline void disconnect_from(LoopbackServer& peer) {
  peer.close();
  captured_streams streams;
  disconnect_server();
}

// A conversation under way: the stack started, connected to `peer`, the console open on an
// in-memory 80x25 screen. Closed again after each test.
class open_conversation : public testing::Test {
 protected:
  void SetUp() override {
    connect_to(peer);
    memory_display_use(80, 25, true);
    ASSERT_EQ(screen_open(), 0);
  }
  void TearDown() override {
    captured_streams quiet;
    screen_close();
    peer.close();
    disconnect_server();
  }
  ScratchConfig config{""};
  LoopbackServer peer;
};
