#pragma once

// The page's own files (tools/listen/page/), built into the executable so that the
// page needs nothing but the listener and Debian's Chart.js.

#include <span>
#include <string_view>

namespace kelvarin::listen {

struct PageAsset {
  std::string_view path;  // as requested: "/", "/page.js"
  std::string_view contentType;
  std::string_view body;
};

std::span<const PageAsset> pageAssets();

}  // namespace kelvarin::listen
