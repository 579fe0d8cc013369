#include "host/terminal/terminal_keys.hpp"

#include <optional>

#include "base/printable_text.hpp"

namespace kelvarin::host {

namespace {

using platform::KeyStroke;
using platform::PcKey;
namespace keys = platform::keys;

constexpr uint8_t ESC = 0x1B;

TerminalKey plain(PcKey key) {
  return TerminalKey{KeyStroke{key, false}};
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
TerminalKey withModifiers(PcKey key, int modifier) {
  TerminalKey k = plain(key);
  if (modifier > 1) {
    k.stroke.shift = ((modifier - 1) & 1) != 0;
    k.control = ((modifier - 1) & 4) != 0;
  }
  return k;
}

// The final byte of "ESC [ ... X" or "ESC O X".
std::optional<PcKey> finalByteKey(uint8_t f) {
  switch (f) {
    case 'A':
      return keys::UP;
    case 'B':
      return keys::DOWN;
    case 'C':
      return keys::RIGHT;
    case 'D':
      return keys::LEFT;
    case 'H':
      return keys::HOME;
    case 'F':
      return keys::END;
    case 'P':
      return keys::function(1);
    case 'Q':
      return keys::function(2);
    case 'R':
      return keys::function(3);
    case 'S':
      return keys::function(4);
    case 'M':
      return keys::ENTER;  // keypad Enter in application mode
    default:
      return std::nullopt;
  }
}

// "ESC [ n ~" (VT220 style, also rxvt and the Linux console).
std::optional<PcKey> tildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return keys::HOME;
    case 2:
      return keys::INSERT;
    case 3:
      return keys::DELETE;
    case 4:
    case 8:
      return keys::END;
    case 5:
      return keys::PAGE_UP;
    case 6:
      return keys::PAGE_DOWN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return keys::function(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return keys::function(n - 11);
    case 23:
      return keys::function(11);
    case 24:
      return keys::function(12);
    default:
      return std::nullopt;
  }
}

// A byte that stands for a key by itself.
std::optional<TerminalKey> singleByteKey(uint8_t b) {
  switch (b) {
    case QUIT_CHORD_BYTE: {
      TerminalKey k;
      k.quit = true;
      return k;
    }
    case 0x0D:
    case 0x0A:
      return plain(keys::ENTER);
    case 0x09:
      return plain(keys::TAB);
    case 0x7F:
    case 0x08:
      return plain(keys::BACKSPACE);
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) {  // Ctrl+A .. Ctrl+Z
    TerminalKey k{*platform::keyStrokeFor(static_cast<char>('a' + b - 1))};
    k.control = true;
    return k;
  }
  if (base::isPrintableAscii(b)) {
    if (auto stroke = platform::keyStrokeFor(static_cast<char>(b))) return TerminalKey{*stroke};
  }
  return std::nullopt;  // Ctrl+\, Ctrl+^, Ctrl+_, NUL: no PC key to give
}

struct Decoded {
  size_t used = 0;  // 0: the sequence is not complete yet
  std::optional<TerminalKey> key;
};

// "ESC [" parameters ";"-separated, then intermediates, then the final byte.
Decoded decodeCsi(std::span<const uint8_t> p) {
  size_t i = 2;
  while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x3F) ++i;
  if (i == p.size()) return {};
  const size_t used = i + 1;
  const uint8_t final = p[i];
  if (final < 0x40 || final > 0x7E) return {used, std::nullopt};
  int params[2] = {0, 0};
  int count = 0;
  for (size_t j = 2; j < i; ++j) {
    const uint8_t c = p[j];
    if (c >= '0' && c <= '9') {
      if (count < 2) params[count] = params[count] * 10 + (c - '0');
    } else if (c == ';') {
      ++count;
    } else {
      return {used, std::nullopt};  // private or intermediate bytes: not a key
    }
  }
  if (final == '~') {
    if (auto key = tildeKey(params[0])) return {used, withModifiers(*key, params[1])};
    return {used, std::nullopt};
  }
  if (final == 'Z') return {used, TerminalKey{KeyStroke{keys::TAB, true}}};  // Shift+Tab
  if (auto key = finalByteKey(final)) return {used, withModifiers(*key, params[1])};
  return {used, std::nullopt};
}

// One key (or nothing) from the start of `p`, which begins with ESC.
Decoded decodeEscape(std::span<const uint8_t> p) {
  if (p.size() < 2) return {};
  if (p[1] == '[') {
    if (p.size() >= 3 && p[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
      if (p.size() < 4) return {};
      if (p[3] >= 'A' && p[3] <= 'E') return {4, plain(keys::function(p[3] - 'A' + 1))};
      return {4, std::nullopt};
    }
    return decodeCsi(p);
  }
  if (p[1] == 'O') {
    if (p.size() < 3) return {};
    if (auto key = finalByteKey(p[2])) return {3, plain(*key)};
    return {3, std::nullopt};
  }
  // Esc followed at once by anything else: Esc, then that byte by itself.
  return {1, plain(keys::ESC)};
}

size_t utf8Length(uint8_t lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

}  // namespace

std::vector<uint8_t> terminalKeyCodes(const TerminalKey& key) {
  std::vector<uint8_t> codes;
  if (key.quit) return codes;
  if (key.control) codes = platform::makeCodes(keys::LEFT_CTRL);
  const auto stroke = platform::strokeCodes(key.stroke);
  codes.insert(codes.end(), stroke.begin(), stroke.end());
  if (key.control) {
    const auto up = platform::breakCodes(keys::LEFT_CTRL);
    codes.insert(codes.end(), up.begin(), up.end());
  }
  return codes;
}

void TerminalKeyDecoder::decode(std::vector<TerminalKey>& out, Clock::time_point now) {
  const bool pauseOver = now - pendingSince_ >= ESCAPE_PAUSE;
  const std::span<const uint8_t> all(pending_);
  size_t at = 0;
  while (at < all.size()) {
    const auto p = all.subspan(at);
    Decoded d;
    if (p[0] == ESC) {
      d = decodeEscape(p);
      // Nothing came after the Esc in time: it was the Esc key.
      if (d.used == 0 && pauseOver) d = {1, plain(keys::ESC)};
    } else if (p[0] >= 0x80) {
      // A character beyond ASCII has no key on a US keyboard; skip it whole.
      const size_t length = p[0] >= 0xC0 ? utf8Length(p[0]) : 1;
      d.used = p.size() >= length || pauseOver ? std::min(length, p.size()) : 0;
    } else {
      d = {1, singleByteKey(p[0])};
    }
    if (d.used == 0) break;
    if (d.key) out.push_back(*d.key);
    at += d.used;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  if (at > 0) pendingSince_ = now;
}

std::vector<TerminalKey> TerminalKeyDecoder::feed(std::span<const uint8_t> bytes,
                                                  Clock::time_point now) {
  if (pending_.empty()) pendingSince_ = now;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::vector<TerminalKey> out;
  decode(out, now);
  return out;
}

std::vector<TerminalKey> TerminalKeyDecoder::flush(Clock::time_point now) {
  std::vector<TerminalKey> out;
  if (!pending_.empty()) decode(out, now);
  return out;
}

}  // namespace kelvarin::host
