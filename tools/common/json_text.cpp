/*
 * Makes outside text printable for JSON and writes records on one line.
 */
#include "common/json_text.hpp"

#include "base/printable_text.hpp"

namespace kelvarin::tools {

Json jsonText(std::string_view text) {
  return base::printableText(text);
}

std::string jsonLine(const Json& record) {
  // The default handler would throw on invalid UTF-8.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kelvarin::tools
