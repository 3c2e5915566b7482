// The accessibility bus's rules that need no bus: which addresses an application may name for
// the helper to connect to.
#include <gtest/gtest.h>

#include "a11y/bus.hpp"

namespace computer_use::a11y {
namespace {

// The address goes to is_local_socket_address whole, and only a unix transport that names one
// socket of this machine by a non-empty path or abstract name passes.
TEST(Bus, OnlyASocketOfThisMachineIsAnAddressToConnectTo) {
  struct Case {
    const char* address;
    bool local;
  };
  // From the table, a guid beside the path still passes, but these are refused: a second entry
  // after ';' (even another unix one), both path and abstract, an empty path, the tmpdir, dir and
  // runtime keys, and every other transport.
  const Case cases[] = {
      {"unix:path=/run/user/1000/at-spi2-socket-42", true},
      {"unix:path=/tmp/at-spi2-1/socket,guid=0123456789abcdef0123456789abcdef", true},
      {"unix:abstract=/tmp/dbus-Xyz", true},
      {"unixexec:path=/bin/sh,argv1=-c,argv2=true", false},
      {"tcp:host=127.0.0.1,port=9", false},
      {"nonce-tcp:host=localhost,port=9,noncefile=/tmp/n", false},
      {"autolaunch:", false},
      {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", false},
      {"unix:path=/a;unix:path=/b", false},
      {"unix:path=/a;unixexec:path=/bin/sh", false},
      {"unix:path=/a,abstract=b", false},
      {"unix:path=", false},
      {"unix:tmpdir=/tmp", false},
      {"unix:dir=/tmp", false},
      {"unix:runtime=yes", false},
      {"unix:", false},
      {"", false},
      {"not an address", false},
  };
  for (const Case& c : cases) {
    // The trace tags any failure with its address, since every case shares the one EXPECT_EQ.
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_local_socket_address(c.address), c.local);
  }
}

}  // namespace
}  // namespace computer_use::a11y
