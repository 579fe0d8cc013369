#pragma once

// --http ADDRESS:PORT: where the page is served. The address is resolved once, at the
// start, and the numeric address found is the one that is served, so that what was
// checked (loopback or not) is what listens.

#include <string>
#include <vector>

namespace kelvarin::listen {

struct HttpAddress {
  std::string given;    // as on the command line
  std::string name;     // the host as given ("localhost", "127.0.0.1", "::1")
  std::string numeric;  // what it resolved to, served
  int port = 0;         // 0: any free port
  bool loopback = false;
};

// "PORT" and ":PORT" are 127.0.0.1; "HOST:PORT" takes a name or an IPv4 address,
// "[IPv6]:PORT" an IPv6 one. Throws ToolError for anything else, or a name that does
// not resolve.
HttpAddress parseHttpAddress(const std::string& text);

// As parseHttpAddress, and throws ToolError for an address that is not loopback
// unless `allowRemote`: a page that other machines reach is never served by mistake.
HttpAddress checkedHttpAddress(const std::string& text, bool allowRemote);

// The page's address: "http://127.0.0.1:8080/", "http://[::1]:8080/".
std::string httpUrl(const std::string& numeric, int port);

// The Host header values that reach the page through a loopback address: its own
// numeric address and name, "localhost", "127.0.0.1" and "[::1]", with or without
// the port. Anything else is refused, so that a web page elsewhere cannot read the
// listener by a name of its own that points here (DNS rebinding).
bool isLoopbackHostHeader(const std::string& header, const HttpAddress& address, int port);

}  // namespace kelvarin::listen
