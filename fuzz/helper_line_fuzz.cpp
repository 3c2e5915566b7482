// One answer line of the computer-use helper, and a relayed argument object turned into the
// request line sent to it. The fast reader of outside JSON must read every text exactly as the
// JSON library's own parser does, and the request line's writer write the request object exactly
// as the library's own writer does.
#include <glib.h>

#include <cstdint>
#include <cstdlib>

#include <framework/json_depth.hpp>

#include "computer_companion/transport.hpp"

using namespace corvanta::computer_companion::transport;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto answer = helper_response(line);
  if (!answer) check(!answer.error().display().empty());

  // Relayed arguments arrive through the same bounded parse as every outside value.
  json args = framework::parse_json(line);
  check(framework::valid_utf8(line) == bool(g_utf8_validate(line.data(), static_cast<gssize>(size), nullptr)));
  if (framework::json_nesting(line) <= framework::json_depth_limit) {
    json library = json::parse(line, nullptr, false);
    check(args.is_discarded() == library.is_discarded());
    if (!library.is_discarded()) check(args == library && args.dump() == library.dump());
    auto ok = library.is_object() ? library.find("ok") : library.end();
    check(framework::json_member_is_true(line, "ok") == (library.is_object() && ok != library.end() && *ok == true));
  }
  check(helper_succeeded(line) == answer.ok());
  if (args.is_discarded()) return 0;
  json request = request_object("req_1", "look", args);
  check(request.is_object() && request["cmd"] == "look" && request.contains("id"));
  try {
    (void)request.dump();
  } catch (const json::exception&) {
    std::abort();
  }
  check(request_line("req_1", "look", args) == request.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
  return 0;
}
