// The ring a web process hands the UI process for answers of bytes: mapped only when it is exactly
// the agreed size and sealed against shrinking, since a web process that shrank it could make a
// write of the UI process fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "page_extension_host.hpp"
#include "page_extension_protocol.hpp"

namespace {

using framework::detail::map_page_ring;
namespace protocol = framework::page_extension;

// Uses EXPECT rather than ASSERT because ASSERT needs a void function. A failure is recorded, and
// the test goes on with whatever descriptor it got.
int memfd(std::size_t size, unsigned seals) {
  int fd = memfd_create("ring-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, off_t(size)), 0);
  if (seals) EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
  return fd;
}

TEST(PageRing, OnlyASealedRingOfTheAgreedSizeIsMapped) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint64_t declared;
    unsigned seals;
    bool mapped;
  };
  // A ring is mapped only when its real size, its declared size and ring_size all agree and the
  // shrink seal is set. A grow seal without the shrink seal is refused, and so is an exact match
  // of a size other than ring_size.
  const Case cases[] = {
      {"sealed, agreed size", protocol::ring_size, protocol::ring_size, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL, true},
      {"only shrinking sealed", protocol::ring_size, protocol::ring_size, F_SEAL_SHRINK, true},
      {"unsealed", protocol::ring_size, protocol::ring_size, 0, false},
      {"sealed against growing only", protocol::ring_size, protocol::ring_size, F_SEAL_GROW | F_SEAL_SEAL, false},
      {"smaller than declared", protocol::ring_size / 2, protocol::ring_size, F_SEAL_SHRINK, false},
      {"declared smaller", protocol::ring_size, protocol::ring_size / 2, F_SEAL_SHRINK, false},
      {"larger than agreed", protocol::ring_size * 2, protocol::ring_size * 2, F_SEAL_SHRINK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = memfd(c.size, c.seals);
    auto ring = map_page_ring(fd, c.declared);
    // map_page_ring gives nullptr on refusal. Closing the descriptor afterwards is fine either
    // way, since a mapping does not depend on it.
    EXPECT_EQ(ring != nullptr, c.mapped);
    close(fd);
  }
}

// A pipe is not a sized, sealable memory file, so it is refused.
TEST(PageRing, APipeIsNoRing) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(map_page_ring(ends[0], protocol::ring_size), nullptr);
  close(ends[0]);
  close(ends[1]);
}

TEST(PageRing, WritesReachTheWebProcessesMapping) {
  int fd = memfd(protocol::ring_size, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  auto ring = map_page_ring(fd, protocol::ring_size);
  ASSERT_NE(ring, nullptr);
  // A second, read-only shared mapping stands in for the web process's view, to see the UI side's
  // writes.
  auto* reader = static_cast<const std::uint8_t*>(mmap(nullptr, protocol::ring_size, PROT_READ, MAP_SHARED, fd, 0));
  ASSERT_NE(reader, MAP_FAILED);
  // Closing the descriptor leaves both mappings in place.
  close(fd);
  // The last slot holds the final slot_size bytes, so writing it proves the mapping covers the
  // ring through its last byte.
  const std::size_t last = protocol::ring_size - protocol::slot_size;
  std::memset(ring->bytes + last, 0x5a, protocol::slot_size);
  EXPECT_EQ(reader[last], 0x5a);
  EXPECT_EQ(reader[protocol::ring_size - 1], 0x5a);
  munmap(const_cast<std::uint8_t*>(reader), protocol::ring_size);
}

}  // namespace
