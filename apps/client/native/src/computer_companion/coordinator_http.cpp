#include "computer_companion/coordinator_http.hpp"

#include <curl/curl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <framework/json_depth.hpp>
#include <framework/trust.hpp>
#include <memory>

namespace corvanta::computer_companion {

namespace asio = boost::asio;

namespace {

asio::thread_pool& http_pool() {
  static asio::thread_pool pool(2);
  return pool;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

PostOutcome perform(const std::string& url, const std::string& body, std::chrono::milliseconds total_limit) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return framework::Error{"The HTTP client could not be initialised."};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return framework::Error{"The HTTP client could not be created."};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  if (!headers) return framework::Error{"The HTTP client could not be created."};

  std::string_view roots = framework::trusted_roots_pem();
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  std::string received;
  CURL* handle = easy.get();
  CURLcode setup = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDS, body.c_str());
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(total_limit.count()));
  set(CURLOPT_CAINFO_BLOB, &blob);
  set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
  set(CURLOPT_PROXY_CAINFO_BLOB, &blob);
  set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
  set(CURLOPT_WRITEFUNCTION, &append_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&received));
  if (setup != CURLE_OK) return framework::Error{curl_easy_strerror(setup)};

  CURLcode done = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) return std::optional<HttpReply>{};
  HttpReply reply{status, nullptr};
  if (done == CURLE_OK) {
    json parsed = framework::parse_json(received);
    if (!parsed.is_discarded()) reply.body = std::move(parsed);
  }
  return std::optional<HttpReply>{std::move(reply)};
}

// Parameters by value: the coroutine owns them for as long as the request blocks its thread.
asio::awaitable<std::optional<PostOutcome>> perform_on_pool(std::string url, std::string body,
                                                            std::chrono::milliseconds total_limit) {
  co_return perform(url, body, total_limit);
}

}  // namespace

asio::awaitable<PostOutcome> post_json(std::string url, json body, std::chrono::milliseconds total_limit) {
  std::string text = body.dump();
  // Wrapped, as the spawn needs a result it can make empty.
  auto outcome = co_await asio::co_spawn(http_pool(), perform_on_pool(std::move(url), std::move(text), total_limit),
                                        asio::use_awaitable);
  if (!outcome) co_return framework::Error{"The HTTP client could not be created."};
  co_return std::move(*outcome);
}

}  // namespace corvanta::computer_companion
