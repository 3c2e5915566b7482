/*
 * Sends coordinator POSTs with libcurl on a two-thread pool owned by the shared `State`.
 * `post_json` checks the stopped flag, serialises the body and spawns `perform` on the pool.
 * `perform` builds a handle with the built-in roots and the time limit, then `transfer` drives it
 * through a multi handle registered in `waiting`. `stop` sets the flag under the same mutex, wakes
 * each registered transfer and joins the pool, so pending and later requests end with no reply.
 */
#include "computer_companion/coordinator_http.hpp"

#include <curl/curl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <framework/json_depth.hpp>
#include <framework/trust.hpp>
#include <mutex>
#include <set>

namespace corvanta::computer_companion {

namespace asio = boost::asio;

struct CoordinatorHttp::State {
  // Two threads: at most two requests block at once, and others queue in the pool.
  asio::thread_pool pool{2};
  std::mutex mutex;
  bool stopped = false;
  std::set<CURLM*> waiting;  // the transfers in flight, woken by stop()
};

namespace {

using State = CoordinatorHttp::State;

// Returning the full byte count tells curl every byte was taken; any other count would abort the
// transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// Runs the transfer until it ends or the quit stops it; the transfer's result, or nothing when
// it was stopped.
std::optional<CURLcode> transfer(State& state, CURL* easy) {
  Multi multi(curl_multi_init(), &curl_multi_cleanup);
  // A multi handle that cannot be made or joined is reported as an out-of-memory result.
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  {
    std::lock_guard lock(state.mutex);
    // `stop` has already run, so the transfer never starts.
    if (state.stopped) {
      curl_multi_remove_handle(multi.get(), easy);
      return std::nullopt;
    }
    // Registered under the lock that guards `stopped`: either `stop` sees this handle and wakes
    // it, or the flag is already set when checked.
    state.waiting.insert(multi.get());
  }
  std::optional<CURLcode> done;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
      if (message->msg == CURLMSG_DONE) done = message->data.result;
    if (done || running == 0) break;
    {
      std::lock_guard lock(state.mutex);
      if (state.stopped) break;
    }
    // Waits at most 1000 ms; `curl_multi_wakeup` from `stop` ends the wait early, and the loop
    // then sees `stopped`.
    curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  {
    std::lock_guard lock(state.mutex);
    // Erased under the mutex before the multi handle is destroyed on return, so `stop` never wakes
    // a freed handle.
    state.waiting.erase(multi.get());
    if (state.stopped && !done) done.reset();
  }
  curl_multi_remove_handle(multi.get(), easy);
  if (!done) return std::nullopt;
  return done;
}

PostOutcome perform(State& state, const std::string& url, const std::string& body, std::chrono::milliseconds total_limit) {
  // A function-local static: global initialisation runs once, and its failure answers every later
  // call.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return framework::Error{"The HTTP client could not be initialised."};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return framework::Error{"The HTTP client could not be created."};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  if (!headers) return framework::Error{"The HTTP client could not be created."};

  std::string_view roots = framework::trusted_roots_pem();
  // curl reads the root bytes in place without a copy; the null CA paths below keep any system
  // folder out of verification.
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  std::string received;
  CURL* handle = easy.get();
  CURLcode setup = CURLE_OK;
  // Records the first failing option and skips the rest.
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

  auto done = transfer(state, handle);
  // A stopped transfer means no reply, not an error.
  if (!done) return std::optional<HttpReply>{};
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Status 0 means no HTTP response arrived, such as a failed connection or a timeout before
  // headers.
  if (status == 0) return std::optional<HttpReply>{};
  HttpReply reply{status, nullptr};
  // The body is parsed only when the transfer completed. A 200 whose body timed out gives status
  // 200 with a null body.
  if (*done == CURLE_OK) {
    json parsed = framework::parse_json(received);
    if (!parsed.is_discarded()) reply.body = std::move(parsed);
  }
  return std::optional<HttpReply>{std::move(reply)};
}

// Parameters by value: the coroutine owns them for as long as the request blocks its thread.
asio::awaitable<std::optional<PostOutcome>> perform_on_pool(std::shared_ptr<State> state, std::string url,
                                                            std::string body, std::chrono::milliseconds total_limit) {
  // Runs on a pool thread and blocks it for the whole request.
  co_return perform(*state, url, body, total_limit);
}

}  // namespace

CoordinatorHttp::CoordinatorHttp() : state_(std::make_shared<State>()) {}

// Stops and joins, so no request keeps running once the owner is destroyed.
CoordinatorHttp::~CoordinatorHttp() { stop(); }

asio::awaitable<PostOutcome> CoordinatorHttp::post_json(std::string url, json body, std::chrono::milliseconds total_limit) {
  {
    // After the quit the pool runs nothing more.
    std::lock_guard lock(state_->mutex);
    // After `stop` the request returns no reply at once.
    if (state_->stopped) co_return std::optional<HttpReply>{};
  }
  std::string text = body.dump();
  // Wrapped, as the spawn needs a result it can make empty.
  auto request = perform_on_pool(state_, std::move(url), std::move(text), total_limit);
  auto outcome = co_await asio::co_spawn(state_->pool, std::move(request), asio::use_awaitable);
  // An empty spawn result is reported with the client-creation text.
  if (!outcome) co_return framework::Error{"The HTTP client could not be created."};
  co_return std::move(*outcome);
}

void CoordinatorHttp::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    // Wakes under the mutex, so no transfer can unregister and free its handle in between.
    for (CURLM* multi : state_->waiting) curl_multi_wakeup(multi);
  }
  // Waits for running requests, which end after their next wake; it must not be called from a pool
  // thread.
  state_->pool.join();
}

}  // namespace corvanta::computer_companion
