// One answer line of the computer-use helper, and a relayed argument object turned into the
// request line sent to it.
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
  if (args.is_discarded()) return 0;
  json request = request_object("req_1", "look", args);
  check(request.is_object() && request["cmd"] == "look" && request.contains("id"));
  try {
    (void)request.dump();
  } catch (const json::exception&) {
    std::abort();
  }
  return 0;
}
