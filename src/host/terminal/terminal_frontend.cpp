#include "host/terminal/terminal_frontend.hpp"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "host/display/cp437.hpp"
#include "host/display/screen_dump.hpp"
#include "host/display/screen_image.hpp"
#include "host/terminal/terminal_colours.hpp"
#include "host/terminal/terminal_graphics.hpp"
#include "host/terminal/terminal_keys.hpp"
#include "platform/machine.hpp"
#include "platform/reentry.hpp"

namespace kelvarin::host {

namespace {

using SteadyClock = std::chrono::steady_clock;

// At most 30 frames a second: smooth to the eye, cheap for the machine.
constexpr auto FRAME_INTERVAL = std::chrono::milliseconds(33);
constexpr int CELLS = platform::TEXT_CELLS;

// The window-size signal, forwarded through a pipe so that a blocking wait
// for input wakes up for it too. Installed before curses starts, so that
// curses leaves the signal to us.
class ResizeWatch {
 public:
  ResizeWatch() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
      throw TerminalError(std::string("cannot create a pipe: ") + std::strerror(errno));
    writeEnd = fds_[1];
    struct sigaction action {};
    action.sa_handler = &onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previous_);
  }
  ~ResizeWatch() {
    sigaction(SIGWINCH, &previous_, nullptr);
    writeEnd = -1;
    close(fds_[0]);
    close(fds_[1]);
  }
  ResizeWatch(const ResizeWatch&) = delete;
  ResizeWatch& operator=(const ResizeWatch&) = delete;

  int readEnd() const { return fds_[0]; }
  // True when the size changed since the last call.
  bool takeResize() {
    bool resized = false;
    char buffer[64];
    while (read(fds_[0], buffer, sizeof buffer) > 0) resized = true;
    return resized;
  }

 private:
  static inline volatile std::sig_atomic_t writeEnd = -1;
  static void onResize(int) {
    const int saved = errno;
    const char byte = 1;
    if (writeEnd >= 0) {
      const ssize_t written = write(writeEnd, &byte, 1);  // a full pipe already says "resized"
      (void)written;
    }
    errno = saved;
  }

  int fds_[2] = {-1, -1};
  struct sigaction previous_ {};
};

// Wide characters need a UTF-8 character type; the rest of the locale stays
// "C" so that nothing else in the process changes behaviour.
void chooseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

// curses on standard input and output, ended on every way out.
class CursesSession {
 public:
  CursesSession() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
      throw TerminalError(
          "the terminal front-end needs a terminal on standard input and output; "
          "use --frontend headless");
    chooseUtf8Characters();
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
      const char* term = std::getenv("TERM");
      throw TerminalError("cannot use this terminal (TERM=" + std::string(term ? term : "") +
                          "); set TERM to its type or use --frontend headless");
    }
    set_term(screen_);
    raw();  // every key to us, Ctrl+C and Ctrl+Z included
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // escape sequences are decoded by TerminalKeyDecoder
    meta(stdscr, TRUE);
    typeahead(-1);  // we read the input ourselves; never cut an update short for it
    curs_set(0);
  }
  ~CursesSession() {
    curs_set(1);
    endwin();
    delscreen(screen_);
  }
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

 private:
  SCREEN* screen_ = nullptr;
};

// How an attribute byte (without its blink bit) is shown.
struct CellStyle {
  short pair = 0;
  attr_t attributes = A_NORMAL;
};

ColourDepth detectColourDepth() {
  if (!has_colors() || start_color() != OK) return ColourDepth::None;
  if (COLOR_PAIRS > 128) {
    if (COLORS >= FIRST_REDEFINED_COLOUR + 16 && can_change_color()) return ColourDepth::Exact;
    if (COLORS >= 256) return ColourDepth::Palette256;
    if (COLORS >= 16) return ColourDepth::Ansi16;
  }
  if (COLORS >= 8 && COLOR_PAIRS >= 64) return ColourDepth::Ansi8;
  return ColourDepth::None;
}

// One colour pair per foreground and background the VGA can show; pair 0,
// whose colours are fixed unless reassigned, takes the last one when the
// terminal has exactly as many pairs as needed.
std::array<CellStyle, 128> prepareStyles(ColourDepth depth) {
  std::array<CellStyle, 128> styles{};
  if (depth == ColourDepth::Exact) {
    for (int i = 0; i < 16; ++i) {
      const Rgb c = VGA_PALETTE[static_cast<size_t>(i)];
      init_color(static_cast<short>(FIRST_REDEFINED_COLOUR + i),
                 static_cast<short>(c.r * 1000 / 255), static_cast<short>(c.g * 1000 / 255),
                 static_cast<short>(c.b * 1000 / 255));
    }
  }
  std::map<std::pair<int, int>, short> pairs;
  short nextPair = 1;
  bool pairZeroUsed = false;
  for (int attribute = 0; attribute < 128; ++attribute) {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    CellStyle& style = styles[static_cast<size_t>(attribute)];
    if (depth == ColourDepth::None) {
      style.attributes = (bg != 0 ? A_REVERSE : A_NORMAL) | (fg & 8 ? A_BOLD : A_NORMAL);
      continue;
    }
    const TerminalColour f = foregroundColour(depth, fg);
    const int b = backgroundColour(depth, bg);
    style.attributes = f.bold ? A_BOLD : A_NORMAL;
    const auto key = std::make_pair(f.colour, b);
    if (auto it = pairs.find(key); it != pairs.end()) {
      style.pair = it->second;
    } else if (nextPair < COLOR_PAIRS) {
      init_pair(nextPair, static_cast<short>(f.colour), static_cast<short>(b));
      style.pair = pairs[key] = nextPair++;
    } else if (!pairZeroUsed) {
      assume_default_colors(f.colour, b);
      pairZeroUsed = true;
      style.pair = pairs[key] = 0;
    }
  }
  return styles;
}

struct DrawnCell {
  uint8_t character = 0;
  uint8_t attribute = 0;
  bool hidden = false;  // a blinking cell in its dark phase
  bool valid = false;
};

}  // namespace

struct TerminalFrontend::State {
  ResizeWatch resizeWatch;  // before curses, which then keeps its hands off the signal
  CursesSession session;
  std::array<CellStyle, 128> styles = prepareStyles(detectColourDepth());
  TerminalKeyDecoder decoder;
  std::array<DrawnCell, CELLS> drawn{};
  SteadyClock::time_point started = SteadyClock::now();
  SteadyClock::time_point lastFrame{};
  enum class Showing {
    Nothing,
    Screen,
    Graphics,
    TooSmall,
    GraphicsMode
  } showing = Showing::Nothing;
  int shownRows = 0, shownColumns = 0;
  platform::CursorPosition shownCursor{};
  bool cursorShown = false;
  std::vector<TerminalCell> graphicsDrawn;  // mode 12h as last drawn
  uint64_t graphicsGeneration = 0;

  bool tooSmall() const { return LINES < MIN_TERMINAL_ROWS || COLS < MIN_TERMINAL_COLUMNS; }

  void readKeys(platform::Machine& machine) {
    std::array<uint8_t, 256> buffer{};
    for (;;) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (poll(&input, 1, 0) <= 0) break;
      const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
        throw platform::MachineQuit{};  // the terminal has gone
      if (n < 0) break;
      handOver(machine, decoder.feed({buffer.data(), static_cast<size_t>(n)}, SteadyClock::now()));
    }
    handOver(machine, decoder.flush(SteadyClock::now()));
  }

  void handOver(platform::Machine& machine, const std::vector<TerminalKey>& keys) {
    for (const TerminalKey& key : keys) {
      if (key.quit) throw platform::MachineQuit{};
      // Keys typed at a message cannot be meant for a program that is not seen.
      if (showing == Showing::TooSmall) continue;
      machine.pushScanCodes(terminalKeyCodes(key));
    }
  }

  void followResize() {
    if (!resizeWatch.takeResize()) return;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
      resize_term(size.ws_row, size.ws_col);
    showing = Showing::Nothing;
  }

  void showMessage(Showing kind, const std::string& text) {
    if (showing == kind && shownRows == LINES && shownColumns == COLS) return;
    showing = kind;
    shownRows = LINES;
    shownColumns = COLS;
    curs_set(0);
    cursorShown = false;
    attrset(A_NORMAL);
    erase();
    mvaddstr(0, 0, text.c_str());
    clearok(stdscr, TRUE);
    refresh();
  }

  void drawScreen(const platform::Vga& vga, SteadyClock::time_point now) {
    if (showing != Showing::Screen) {
      attrset(A_NORMAL);
      erase();
      clearok(stdscr, TRUE);
      for (DrawnCell& d : drawn) d.valid = false;
      showing = Showing::Screen;
    }
    const bool blinkDark = ((now - started) / BLINK_HALF_PERIOD) % 2 == 1;
    const auto text = vga.textMemory();
    bool changed = false;
    for (int cell = 0; cell < CELLS; ++cell) {
      const uint8_t character = text[2 * static_cast<size_t>(cell)];
      const uint8_t attribute = text[2 * static_cast<size_t>(cell) + 1];
      const bool hidden = (attribute & 0x80) && vga.blinkEnabled() && blinkDark;
      DrawnCell& d = drawn[static_cast<size_t>(cell)];
      if (d.valid && d.character == character && d.attribute == attribute && d.hidden == hidden)
        continue;
      d = {character, attribute, hidden, true};
      const CellStyle& style = styles[attribute & 0x7F];
      const wchar_t glyph[2] = {hidden ? L' ' : static_cast<wchar_t>(cp437Glyph(character)), L'\0'};
      cchar_t c;
      setcchar(&c, glyph, style.attributes, style.pair, nullptr);
      mvadd_wch(cell / platform::TEXT_COLUMNS, cell % platform::TEXT_COLUMNS, &c);
      changed = true;
    }
    // The BIOS cursor, unless the program parked it below the last row.
    const platform::CursorPosition cursor = vga.cursor();
    const bool cursorVisible =
        cursor.row < platform::TEXT_ROWS && cursor.column < platform::TEXT_COLUMNS;
    if (changed || cursorVisible != cursorShown || !(cursor == shownCursor)) {
      if (cursorVisible) move(cursor.row, cursor.column);
      if (cursorVisible != cursorShown) curs_set(cursorVisible ? 1 : 0);
      cursorShown = cursorVisible;
      shownCursor = cursor;
      refresh();
    }
  }

  // Mode 12h as braille dots with its text rows as text (terminal_graphics.hpp).
  void drawGraphics(const platform::Vga& vga) {
    if (showing == Showing::Graphics && vga.generation() == graphicsGeneration) return;
    if (showing != Showing::Graphics) {
      attrset(A_NORMAL);
      erase();
      clearok(stdscr, TRUE);
      curs_set(0);
      cursorShown = false;
      graphicsDrawn.clear();
      showing = Showing::Graphics;
    }
    graphicsGeneration = vga.generation();
    const TerminalPicture picture = renderGraphicsForTerminal(vga, LINES);
    // Glyph 0 never comes from the renderer, so every cell is drawn once.
    if (graphicsDrawn.size() != picture.cells.size())
      graphicsDrawn.assign(picture.cells.size(), TerminalCell{0, 0});
    const int rows = std::min(picture.rows, LINES);
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < picture.columns; ++column) {
        const TerminalCell& cell = picture.at(row, column);
        TerminalCell& drawnCell =
            graphicsDrawn[static_cast<size_t>(row * picture.columns + column)];
        if (drawnCell == cell) continue;
        drawnCell = cell;
        const CellStyle& style = styles[cell.colour & 0x0F];
        const wchar_t glyph[2] = {static_cast<wchar_t>(cell.glyph), L'\0'};
        cchar_t c;
        setcchar(&c, glyph, style.attributes, style.pair, nullptr);
        mvadd_wch(row, column, &c);
      }
    refresh();
  }

  void draw(const platform::Vga& vga, SteadyClock::time_point now) {
    if (tooSmall()) {
      showMessage(Showing::TooSmall, "Kelvarin needs a terminal of at least " +
                                         std::to_string(MIN_TERMINAL_COLUMNS) + " x " +
                                         std::to_string(MIN_TERMINAL_ROWS) + "; this one is " +
                                         std::to_string(COLS) + " x " + std::to_string(LINES) +
                                         ".\nEnlarge it to go on, or press Ctrl+] to quit.");
    } else if (vga.graphicsMode()) {
      drawGraphics(vga);
    } else if (vga.mode() != 3) {
      showMessage(Showing::GraphicsMode,
                  "The program shows a graphics screen (VGA mode " + std::to_string(vga.mode()) +
                      "), which a terminal cannot draw.\nIts text screens come back here when it "
                      "returns to text mode. Ctrl+] quits.");
    } else {
      drawScreen(vga, now);
    }
  }
};

TerminalFrontend::TerminalFrontend() : state_(std::make_unique<State>()) {}

TerminalFrontend::~TerminalFrontend() {
  state_.reset();  // the terminal first goes back to the shell's screen
  if (!lastScreen_.empty()) {
    std::fwrite(lastScreen_.data(), 1, lastScreen_.size(), stdout);
    std::fflush(stdout);
  }
}

void TerminalFrontend::machineStopped(platform::Machine& machine) {
  const platform::Vga& vga = machine.vga();
  if (vga.mode() == 3 && !vga.graphicsMode()) lastScreen_ = screenText(vga.textMemory());
}

void TerminalFrontend::service(platform::Machine& machine) {
  State& s = *state_;
  s.followResize();
  s.readKeys(machine);
  const auto now = SteadyClock::now();
  if (now - s.lastFrame < FRAME_INTERVAL) return;
  s.lastFrame = now;
  s.draw(machine.vga(), now);
}

bool TerminalFrontend::waitForInput(std::chrono::nanoseconds limit) {
  State& s = *state_;
  // An Esc waiting for the rest of a sequence is due when its pause is over.
  if (s.decoder.waiting()) {
    const auto due =
        s.decoder.waitingSince() + TerminalKeyDecoder::ESCAPE_PAUSE - SteadyClock::now();
    limit = std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(due),
                       std::chrono::nanoseconds(0), limit);
  }
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {s.resizeWatch.readEnd(), POLLIN, 0}};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec wait{static_cast<time_t>(seconds.count()),
                      static_cast<long>((limit - seconds).count())};
  ppoll(fds, 2, &wait, nullptr);
  // Waited either way: the machine need not sleep on top of it.
  return true;
}

}  // namespace kelvarin::host
