// The byte stream a bridge peer or Chrome sends: frames read one after another until the stream
// fails, each message read as the server and the host read it, and re-encoded as the host does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "browser_bridge/frame.hpp"
#include "browser_bridge/messages.hpp"

using namespace corvanta::browser_bridge;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int fd = memfd_create("frames", MFD_CLOEXEC);
  check(fd >= 0);
  check(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  check(lseek(fd, 0, SEEK_SET) == 0);
  for (;;) {
    auto frame = read_frame(fd);
    if (!frame) break;
    const auto& value = frame.value();
    if (auto profile = parse_hello(value)) check(valid_profile_id(*profile));
    if (auto result = parse_result(value)) (void)pair_message(result->id, "crvnt1.code");
    auto body = encode_frame_body(value);
    if (body) {
      // What the host writes again reads back as the same value.
      check(nlohmann::json::parse(body.value(), nullptr, false) == value);
    }
    (void)profile_label(value.is_string() ? value.get_ref<const std::string&>() : std::string());
  }
  return 0;
}
