// pty_screen: a child on a real pseudo-terminal, its output drained continuously by a
// thread and fed into libvterm on the test's thread, so tests read the screen a user sees.
#include "tests/support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/support/utf8_text.h"

// Output moves from the pty master through the drain thread into a ring, and pump() empties that
// ring on the calling thread into both the raw log and the emulator. The ring positions and the
// stop and eof flags are shared under one lock; the emulator and the fields its callbacks set
// belong to the pumping thread alone. spawn and fork_run build the child's environment before
// forking and meet in start(), which succeeds at most once per object. The wait functions repeat
// pump() until a condition or a deadline, so a screen query shows only what has been pumped so
// far.
extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Milliseconds left until deadline, never negative.
int ms_left(clock_type::time_point deadline) {
  // The cast truncates, so less than a millisecond left already counts as 0, which callers take as
  // time-out.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Name part of "NAME=value" (or the whole of "NAME").
std::string env_name(const std::string& entry) {
  // Only the first '=' splits, as a value may hold more of them: "A=b=c" gives "A".
  size_t eq = entry.find('=');
  return eq == std::string::npos ? entry : entry.substr(0, eq);
}

// The child's environment: the parent's, the terminal defaults, then the caller's entries.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  // Every entry of the same name goes before the new one is added, so a name occurs once; an entry
  // without '=' only removes.
  auto set = [&env](const std::string& entry) {
    std::string name = env_name(entry);
    std::erase_if(env, [&name](const std::string& e) { return env_name(e) == name; });
    if (entry.find('=') != std::string::npos) env.push_back(entry);
  };
  set("TERM=xterm-256color");
  set("LANG=C.UTF-8");
  set("LC_ALL=C.UTF-8");
  set("ASAN_OPTIONS=detect_leaks=0");
  // Applied last, so the caller's entries override the defaults above, or remove them when given
  // as a bare name.
  for (const std::string& entry : extra) set(entry);
  return env;
}

// Writes all of data to a non-blocking fd, waiting at most timeout_ms for room.
bool write_all(int fd, const char* data, size_t len, int timeout_ms) {
  // One deadline covers the whole write, however many pieces it takes.
  auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n > 0) {
      data += n;
      len -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the terminal has no room now and leads to the poll below. Any other error ends
    // the write, though earlier bytes may already have gone out.
    if (n < 0 && errno != EAGAIN) return false;
    int left = ms_left(deadline);
    if (left == 0) return false;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, left);
  }
  return true;
}

}  // namespace

// The emulator, and the ring the drain thread fills (fixed size; the thread never
// allocates, so a fork from another thread cannot inherit a held allocator lock).
struct pty_screen::impl {
  static constexpr size_t RING_SIZE = 1 << 20;
  pty_screen* owner = nullptr;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;

  std::vector<char> ring = std::vector<char>(RING_SIZE);
  // The held bytes start at head and wrap at RING_SIZE; the write position is derived from the
  // two. Guarded by lock, as are stop and eof.
  size_t head = 0, count = 0;  // consumer position and bytes held
  bool stop = false, eof = false;
  std::mutex lock;
  std::condition_variable changed;
  // A pipe that gets the drain thread out of poll(), which the condition variable cannot do.
  int wake[2] = {-1, -1};
  std::thread drain;

  static int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    // Callbacks run inside vterm calls, so on the thread that pumps; the owner's fields need no
    // lock.
    pty_screen* s = static_cast<impl*>(user)->owner;
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: s->cursor_visible_ = value->boolean != 0; break;
      case VTERM_PROP_ALTSCREEN: s->alt_screen_ = value->boolean != 0; break;
      case VTERM_PROP_TITLE:
        s->title_ = value->string ? value->string : "";
        ++s->title_changes_;
        break;
      default: break;
    }
    return 1;
  }
  static int on_bell(void* user) {
    ++static_cast<impl*>(user)->owner->bells_;
    return 1;
  }
  // Answers of the emulated terminal (device reports) go back to the child.
  static void on_output(const char* data, size_t len, void* user) {
    pty_screen* s = static_cast<impl*>(user)->owner;
    // Waits at most a second and drops the answer if the child does not read it. The drain thread
    // goes on emptying the child's output meanwhile, so a child blocked on writing can still get
    // to its input.
    if (s->master_ >= 0) write_all(s->master_, data, len, 1000);
  }

  // The drain thread: reads the master into the ring until stopped.
  void drain_loop(int master) {
    for (;;) {
      size_t tail, room;
      {
        std::unique_lock<std::mutex> g(lock);
        // With the ring full, reading stops and the child eventually blocks in its own writes
        // until pump() makes room.
        changed.wait(g, [this] { return stop || count < RING_SIZE; });
        if (stop) return;
        // The free space is used without the lock: pump() moves head forward by exactly the count
        // it clears, so this position stays right. With head 1000 and count 1000, tail is 2000 and
        // room 1046576, up to the array's end; the next read continues at index 0.
        tail = (head + count) % RING_SIZE;
        room = std::min(RING_SIZE - count, RING_SIZE - tail);
      }
      pollfd p[2] = {{master, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents) return;
      // Hang-up and error count as readable, so that read() reports the end.
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(master, ring.data() + tail, room);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::lock_guard<std::mutex> g(lock);
      if (n <= 0) {
        eof = true;
        changed.notify_all();
        return;
      }
      count += static_cast<size_t>(n);
      changed.notify_all();
    }
    std::lock_guard<std::mutex> g(lock);
    // A failed poll also ends the output, or waiting callers would sit out their whole time-out.
    eof = true;
    changed.notify_all();
  }
};

pty_screen::pty_screen(int rows, int cols) : rows_(rows), cols_(cols), impl_(new impl) {
  // Set before the callbacks are registered, since the emulator's reset below may already call
  // them.
  impl_->owner = this;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) == 0) {
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Lets write_all give up after its time-out. The flag affects the master only; the child's
    // side keeps blocking reads and writes.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  } else {
    master_ = slave_ = -1;
  }
  if (pipe2(impl_->wake, O_CLOEXEC) != 0) impl_->wake[0] = impl_->wake[1] = -1;

  impl_->vt = vterm_new(rows, cols);
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &impl::on_output, impl_.get());
  impl_->screen = vterm_obtain_screen(impl_->vt);
  // Static because vterm keeps the pointer, not a copy.
  static const VTermScreenCallbacks callbacks = {
      nullptr, nullptr, nullptr, &impl::on_settermprop, &impl::on_bell, nullptr, nullptr, nullptr};
  vterm_screen_set_callbacks(impl_->screen, &callbacks, impl_.get());
  // Without this vterm ignores switches to the alternate screen, and alt_screen_ would stay false.
  vterm_screen_enable_altscreen(impl_->screen, 1);
  vterm_screen_reset(impl_->screen, 1);
}

pty_screen::~pty_screen() {
  // The thread must be gone before the descriptors it polls are closed. The flag wakes it when it
  // waits for room, the byte in the pipe when it waits in poll().
  if (impl_->drain.joinable()) {
    {
      std::lock_guard<std::mutex> g(impl_->lock);
      impl_->stop = true;
      impl_->changed.notify_all();
    }
    char b = 1;
    if (write(impl_->wake[1], &b, 1) < 0) { /* the flag alone stops a waiting thread */ }
    impl_->drain.join();
  }
  // Once the child has been reaped its pid may belong to another process, so nothing is signalled
  // then.
  if (pid_ > 0 && !exited_) {
    // setsid() in the child makes its pid the group id too. The second kill covers a child that
    // has not got that far yet.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {master_, slave_, pidfd_, impl_->wake[0], impl_->wake[1]})
    if (fd >= 0) close(fd);
  vterm_free(impl_->vt);
}

bool pty_screen::start(const std::function<void()>& child, const pty_spawn_options& options) {
  // pid_ stays set after the child ends, so each object runs one child.
  if (master_ < 0 || pid_ > 0 || impl_->wake[0] < 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The signal mask survives fork and exec; the child must not inherit signals the test has
    // blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Comes before TIOCSCTTY, because only a session leader can take a controlling terminal.
    setsid();
    if (options.controlling_tty) ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    // A descriptor wins over a path. If the file cannot be opened, the stream stays on the pty. A
    // relative path is resolved in the parent's directory, as chdir comes later.
    auto redirect = [](int target, int fd, const std::string& path) {
      if (fd >= 0) {
        dup2(fd, target);
      } else if (!path.empty()) {
        int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (f >= 0) {
          dup2(f, target);
          close(f);
        }
      }
    };
    redirect(1, options.stdout_fd, options.stdout_path);
    redirect(2, options.stderr_fd, options.stderr_path);
    // A fork_run child never execs, so close-on-exec would not close these.
    close(master_);
    close(slave_);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    child();
    // Reached when exec fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  pid_ = pid;
  // Stays -1 where the kernel has no pidfd_open; wait_exit then falls back to short pumps.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  impl_->drain = std::thread([this, m = master_] { impl_->drain_loop(m); });
  return true;
}

bool pty_screen::spawn(const std::vector<std::string>& argv, const pty_spawn_options& options) {
  if (argv.empty()) return false;
  // Everything the child needs is built before the fork: the child only execs.
  std::vector<std::string> env = child_environment(options.env);
  std::vector<char*> envp, args;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (std::string& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  return start(
      [&] {
        // Leaves the child only its three standard streams, which start() has already put in
        // place.
        close_range(3, ~0U, 0);
        execvpe(args[0], args.data(), envp.data());
      },
      options);
}

bool pty_screen::fork_run(const std::function<int()>& fn, const pty_spawn_options& options) {
  std::vector<std::string> env = child_environment(options.env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  return start(
      [&] {
        environ = envp.data();
        // Stdio buffers are not flushed here, so fn must flush what it printed through them.
        _exit(fn());
      },
      options);
}

bool pty_screen::send(std::string_view bytes) {
  if (master_ < 0) return false;
  return write_all(master_, bytes.data(), bytes.size(), 10000);
}

void pty_screen::feed(const char* data, size_t len) {
  raw_.append(data, len);
  vterm_input_write(impl_->vt, data, len);
  vterm_screen_flush_damage(impl_->screen);
}

bool pty_screen::pump(int timeout_ms) {
  // Before a child is started there is nothing to wait for, so this returns at once.
  if (!impl_->drain.joinable()) return false;
  std::string chunk;
  {
    std::unique_lock<std::mutex> g(impl_->lock);
    impl_->changed.wait_for(g, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                            [this] { return impl_->count > 0 || impl_->eof; });
    // Either the time ran out or the output ended; output_ended() tells the two apart.
    if (impl_->count == 0) return false;
    // Takes the bytes in up to two pieces. With head 1048000 and count 1000, 576 come from the end
    // of the ring and 424 from its start, and head becomes 424.
    size_t first = std::min(impl_->count, impl::RING_SIZE - impl_->head);
    chunk.assign(impl_->ring.data() + impl_->head, first);
    chunk.append(impl_->ring.data(), impl_->count - first);
    impl_->head = (impl_->head + impl_->count) % impl::RING_SIZE;
    impl_->count = 0;
    impl_->changed.notify_all();
  }
  // Outside the lock, since feeding may write an answer to the child and wait, and the drain
  // thread must be able to go on.
  feed(chunk.data(), chunk.size());
  return true;
}

bool pty_screen::wait_for(const std::function<bool(const pty_screen&)>& pred, int timeout_ms) {
  auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  // Takes in what has already arrived, so that even a time-out of 0 judges the current screen.
  pump(0);
  for (;;) {
    if (pred(*this)) return true;
    int left = ms_left(deadline);
    if (left == 0) return false;
    if (!pump(left) && output_ended()) return pred(*this);  // nothing more can arrive
  }
}

bool pty_screen::output_ended() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  // eof can be set while bytes are still in the ring, so both are checked.
  return impl_->eof && impl_->count == 0;
}

bool pty_screen::wait_for_output(std::string_view text, int timeout_ms, size_t from) {
  return wait_for(
      [&](const pty_screen& s) {
        // Offsets count from the last clear_raw().
        return s.raw_.size() >= from && s.raw_.find(text, from) != std::string::npos;
      },
      timeout_ms);
}

bool pty_screen::wait_for_text(std::string_view text, int timeout_ms) {
  return wait_for([&](const pty_screen& s) { return s.screen_text().find(text) != std::string::npos; },
                  timeout_ms);
}

void pty_screen::note_exit(int status) {
  exited_ = true;
  if (WIFEXITED(status)) {
    exit_status_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit_signal_ = WTERMSIG(status);
    // The shell's convention: SIGKILL (9) gives 137.
    exit_status_ = 128 + exit_signal_;
  }
}

int pty_screen::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  // A child can be reaped only once, so later calls answer from the stored status.
  if (exited_) return exit_status_;
  auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      note_exit(status);
      break;
    }
    int left = ms_left(deadline);
    if (left == 0) return -1;
    // Wake on the child's end; in slices, so its output keeps being consumed meanwhile.
    if (pidfd_ >= 0) {
      // A pidfd becomes readable when its process ends.
      pollfd p{pidfd_, POLLIN, 0};
      poll(&p, 1, std::min(left, 20));
    } else {
      pump(std::min(left, 5));
    }
    pump(0);
  }
  // Take in what the child wrote before it ended (in flight from the slave side); bounded,
  // as a process it left behind may go on writing.
  auto drain_end = clock_type::now() + std::chrono::milliseconds(2000);
  // This object keeps the slave open, so the child's end does not hang up the master. The end of
  // output is instead taken as two rounds in a row with nothing pumped and nothing pending in the
  // kernel; any arrival starts the count again.
  for (int quiet = 0; quiet < 2 && clock_type::now() < drain_end;) {
    int pending = 0;
    ioctl(master_, FIONREAD, &pending);
    if (pump(pending > 0 ? 100 : 10))
      quiet = 0;
    else if (pending == 0)
      ++quiet;
  }
  return exit_status_;
}

pty_cell pty_screen::cell(int row, int col) const {
  pty_cell out;
  // Positions off the screen give a default, empty cell.
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return out;
  VTermScreenCell c;
  if (!vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &c)) return out;
  if (c.chars[0] == 0xFFFFFFFFu) {
    out.width = 0;  // the right half of a double-width character
  } else {
    out.width = c.width;
    out.ch = c.chars[0];
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) out.text += utf8_of(c.chars[i]);
  }
  out.bold = c.attrs.bold;
  out.underline = c.attrs.underline != 0;
  out.italic = c.attrs.italic;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  // The index is read before the conversion, which turns the local copy into RGB in place. The
  // default flag is taken by the caller from the untouched colour.
  auto colour = [this](VTermColor col, bool is_default) {
    pty_colour pc;
    pc.is_default = is_default;
    if (VTERM_COLOR_IS_INDEXED(&col)) pc.index = col.indexed.idx;
    vterm_screen_convert_color_to_rgb(impl_->screen, &col);
    pc.r = col.rgb.red;
    pc.g = col.rgb.green;
    pc.b = col.rgb.blue;
    return pc;
  };
  out.fg = colour(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
  out.bg = colour(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
  return out;
}

std::string pty_screen::text_at(int row, int col, int length) const {
  std::string out;
  // length counts columns, not characters: a double-width character followed by "a" fills three
  // columns but adds two characters. A range starting on a right half leaves that character out.
  for (int c = col; c < col + length && c < cols_; ++c) {
    pty_cell cl = cell(row, c);
    if (cl.width == 0) continue;
    out += cl.text.empty() ? std::string(" ") : cl.text;
  }
  return out;
}

std::string pty_screen::row_text(int row) const { return text_at(row, 0, cols_); }

std::string pty_screen::screen_text() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) out += row_text(r) + "\n";
  return out;
}

int pty_screen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.row;
}

int pty_screen::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.col;
}

void pty_screen::resize(int rows, int cols) {
  pump(0);  // what was drawn for the old size lands on the old size
  rows_ = rows;
  cols_ = cols;
  // The emulator changes size before the ioctl signals the child, so the redraw lands on the new
  // size.
  vterm_set_size(impl_->vt, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &ws);
}

bool pty_screen::slave_termios(struct termios* out) const {
  return slave_ >= 0 && tcgetattr(slave_, out) == 0;
}

std::string pty_find_stray_controls(std::string_view raw) {
  auto at = [](const char* what, size_t i) { return std::string(what) + " at byte " + std::to_string(i); };
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(raw[i]);
    if (b == 0x1B) {
      if (i + 1 >= raw.size()) return at("ESC at the end", i);
      char n = raw[i + 1];
      // Tested first, as ']' or 'P' would otherwise pass below as the final byte of a plain
      // two-byte escape.
      if (n == ']' || n == 'P' || n == '_' || n == '^' || n == 'X') return at("string sequence", i);
      size_t j = i + 1;
      // A CSI runs through bytes 0x20-0x3F to a final byte 0x40-0x7E: in ESC [ 3 1 m, j stops at
      // the 'm'.
      if (n == '[') {
        ++j;
        while (j < raw.size() && raw[j] >= 0x20 && raw[j] <= 0x3F) ++j;
        if (j >= raw.size() || raw[j] < 0x40 || raw[j] > 0x7E) return at("unfinished CSI", i);
      } else {
        while (j < raw.size() && raw[j] >= 0x20 && raw[j] <= 0x2F) ++j;
        if (j >= raw.size() || raw[j] < 0x30 || raw[j] > 0x7E) return at("unfinished escape", i);
      }
      // Continues after the final byte, since the loop adds one.
      i = j;
      continue;
    }
    if ((b < 0x20 && b != '\r' && b != '\n' && b != '\b' && b != '\t') || b == 0x7F)
      return at(("control byte " + std::to_string(b)).c_str(), i);
    // U+0080 to U+009F are encoded as C2 80 to C2 9F; C2 A0, the no-break space, passes.
    if (b == 0xC2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(raw[i + 1]) <= 0x9F)
      return at("C1 control", i);
  }
  return "";
}
