// The parameters of a relayed launch, and application names checked against the blocked list.
#include <cstdint>
#include <cstdlib>

#include "computer_launch.hpp"

using namespace corvanta::computer_launch;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)app_is_blocked(input);
  json params = json::parse(input, nullptr, false);
  if (params.is_discarded()) return 0;
  auto id = bundle_id(params);
  if (id) {
    check(!app_is_blocked(id.value()));
    check(params["bundleId"] == id.value());
  } else {
    check(id.error().starts_with("computer_"));
  }
  return 0;
}
