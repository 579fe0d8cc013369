/*
 * Turns the text given to --http into an address to serve and decides whether that address is
 * loopback. parseHttpAddress splits host from port, resolves the host and fills the HttpAddress;
 * checkedHttpAddress calls it and adds the refusal of a remote address. httpUrl and
 * isLoopbackHostHeader take the port as an argument of its own, because the parsed one may be 0,
 * which stands for any free port. Input that cannot be used leaves by ToolError, so a returned
 * address is complete.
 */
#include "http_address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>

#include "common/command_line.hpp"

namespace kelvarin::listen {

namespace {

using tools::ToolError;

constexpr const char* DEFAULT_HOST = "127.0.0.1";

[[noreturn]] void refuse(const std::string& given, const std::string& why) {
  throw ToolError("--http '" + given + "': " + why +
                  " (give ADDRESS:PORT, [IPv6]:PORT or a port alone)");
}

// The whole text has to be digits: "80x" stops before the end, "65536" is out of range, and a
// number too large for an int sets the error and leaves port at -1.
int portOf(const std::string& given, const std::string& text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 0 ||
      port > 65535) {
    refuse(given, "the port must be a number from 0 to 65535");
  }
  return port;
}

bool isLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

std::string lowered(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char above 127 may have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

HttpAddress parseHttpAddress(const std::string& text) {
  HttpAddress address;
  address.given = text;
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    // "[::1]:8080" has its bracket at 4 and gives "::1" and "8080". "[::1]" alone is refused here,
    // "[::1]:" by portOf for its empty port.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      refuse(text, "an IPv6 address is written [ADDRESS]:PORT");
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon == std::string::npos) {
    port = text;
  } else {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // The split is at the last colon, so a bare "::1" would become host ":" and port "1"; the
    // colon left in the host gives it away.
    if (host.find(':') != std::string::npos) refuse(text, "an IPv6 address needs brackets");
  }
  address.port = portOf(text, port);
  address.name = host.empty() ? DEFAULT_HOST : host;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(address.name.c_str(), nullptr, &hints, &found); error != 0) {
    refuse(text, "'" + address.name + "' is not an address here: " + ::gai_strerror(error));
  }
  // Frees the list on every way out, also when refuse throws below.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);
  std::array<char, NI_MAXHOST> numeric{};
  // A name can resolve to several addresses. The first one gives both the numeric form and the
  // loopback flag, so the two cannot disagree.
  if (::getnameinfo(found->ai_addr, found->ai_addrlen, numeric.data(), numeric.size(), nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    refuse(text, "'" + address.name + "' has no numeric address");
  }
  address.numeric = numeric.data();
  address.loopback = isLoopback(found->ai_addr);
  return address;
}

HttpAddress checkedHttpAddress(const std::string& text, bool allowRemote) {
  HttpAddress address = parseHttpAddress(text);
  if (!address.loopback && !allowRemote) {
    throw ToolError("--http '" + address.given + "': " + address.numeric +
                    " is not a loopback address, so other machines could read the page, its "
                    "events and the saved matches, without a password; give "
                    "--http-allow-remote as well if that is meant, or --http 127.0.0.1:" +
                    std::to_string(address.port) + " for this machine alone");
  }
  return address;
}

std::string httpUrl(const std::string& numeric, int port) {
  const bool v6 = numeric.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + numeric + "]" : numeric) + ":" + std::to_string(port) + "/";
}

bool isLoopbackHostHeader(const std::string& header, const HttpAddress& address, int port) {
  const std::string host = lowered(header);
  const std::string withPort = ":" + std::to_string(port);
  const bool v6 = address.numeric.find(':') != std::string::npos;
  for (const std::string& known :
       {lowered(address.name), lowered(v6 ? "[" + address.numeric + "]" : address.numeric),
        std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]")}) {
    // The whole value is compared: for port 8080 "LOCALHOST:8080" matches, "localhost:80" does
    // not.
    if (host == known || host == known + withPort) return true;
  }
  return false;
}

}  // namespace kelvarin::listen
