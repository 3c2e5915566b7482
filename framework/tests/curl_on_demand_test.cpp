/*
 * Checks that libcurl is mapped into the process only once the http engine creates a request the
 * scope allows, and not at start-up or for a refused request.
 */
#include <gtest/gtest.h>
#include <link.h>

#include <string_view>

#include "plugins/http/engine.hpp"

using framework::json;
using framework::Scope;
using framework::http::Engine;
using framework::http::FetchOptions;

namespace {

bool curl_is_loaded() {
  bool found = false;
  // dl_iterate_phdr visits every loaded object. The callback returns 0 to keep going and flags any
  // object whose name contains libcurl.so.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && std::string_view(info->dlpi_name).find("libcurl.so") != std::string_view::npos)
          *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

}  // namespace

TEST(CurlOnDemand, TheLibraryLoadsWithTheFirstRequestNotWithTheProgram) {
  // Holds only if nothing earlier in this process has loaded the library.
  EXPECT_FALSE(curl_is_loaded());
  Engine engine;
  auto scope = std::make_shared<Scope>();
  scope->allow = {json{{"url", "http://127.0.0.1:9/api/*"}}};
  FetchOptions refused;
  refused.url = "http://127.0.0.1:9/elsewhere";
  EXPECT_FALSE(engine.create(refused, scope));
  EXPECT_FALSE(curl_is_loaded()) << "a request refused before anything is sent needs no library";
  FetchOptions allowed;
  allowed.url = "http://127.0.0.1:9/api/x";
  ASSERT_TRUE(engine.create(allowed, scope));
  EXPECT_TRUE(curl_is_loaded());
}
