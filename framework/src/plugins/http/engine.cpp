/*
 * Runs HTTP requests for the page on one libcurl multi handle and its own worker thread. create
 * checks a request and files a Transfer with an upload and a download pipe; send posts a task that
 * starts the first hop. The worker loop runs posted tasks, drives curl_multi_perform, handles
 * finished handles and polls until woken. Header, body and read callbacks move data between
 * libcurl and the pipes, pausing a direction when a pipe is full or empty, and the pipes'
 * callbacks post resume tasks. A followed redirect tears down the easy handle and starts a fresh
 * one after checking the new URL against the scope.
 */
#include "plugins/http/engine.hpp"

#include <curl/curl.h>
#include <framework/trust.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "plugins/http/errors.hpp"

namespace framework::http {

namespace {

// One request across all its hops. `sent` and `url` are shared with caller threads under
// Impl::mutex, and `done` is set by the worker before the first hop.
struct Transfer {
  std::uint64_t rid = 0;
  FetchOptions options;
  std::shared_ptr<const Scope> scope;
  UrlParts url;
  std::shared_ptr<BytePipe> upload, download;
  std::function<void(Result<FetchResponse>)> done;
  bool sent = false;

  // Worker thread only.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  int redirects = 0;
  long status = 0;
  std::string reason;
  Headers headers;
  // head_done: the final head went to `done`. following: this hop answers with a redirect that
  // will be followed, so its body is skipped.
  bool head_done = false, following = false;
  // These flags record which directions libcurl has paused, so resume can keep the other direction
  // paused.
  bool send_paused = false, recv_paused = false;
};

// Only these statuses are followed; 300, 304 and every other status reach the page unchanged.
bool is_followed_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // CR and LF are removed only from the end, where libcurl's header lines carry their line break.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// The host libcurl itself will connect to must be the host the allow-list saw.
bool curl_agrees(const std::string& wire, const UrlParts& url) {
  // A URL that libcurl cannot parse, or whose host or scheme it cannot return, counts as
  // disagreement. libcurl's parts are lowercased, while url's parts are compared unchanged.
  CURLU* parsed = curl_url();
  bool agrees = false;
  if (curl_url_set(parsed, CURLUPART_URL, wire.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* scheme = nullptr;
    if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK)
      agrees = lower(host) == url.host && lower(scheme) == url.scheme;
    curl_free(host);
    curl_free(scheme);
  }
  curl_url_cleanup(parsed);
  return agrees;
}

void global_init() {
  // call_once gives one initialisation per process, however many engines start on however many
  // threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> check_header(std::string_view name, std::string_view value) {
  // Names must be tokens made of letters, digits and these marks, so "X-Id" passes and "X Id"
  // fails on its space. Values may not hold CR, LF or NUL, which would end or split the line
  // libcurl sends.
  static constexpr std::string_view token_marks = "!#$%&'*+-.^_`|~";
  if (name.empty()) return errors::invalid_header_name;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    token_marks.find(c) != std::string_view::npos;
    if (!ok) return errors::invalid_header_name;
  }
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return errors::invalid_header_value(name);
  return std::nullopt;
}

std::optional<std::string> check_method(std::string_view method) {
  // Only letters, '-' and '_' are allowed: "m-search" passes, while "GET2" fails on its digit.
  if (method.empty()) return errors::invalid_method;
  for (char c : method)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_')) return errors::invalid_method;
  return std::nullopt;
}

struct Engine::Impl : std::enable_shared_from_this<Impl> {
  EngineLimits limits;
  CURLM* multi = nullptr;
  std::thread worker;
  std::atomic<std::uint64_t> next_rid{1};

  // Guards transfers, tasks, stopping, and each Transfer's sent and url.
  mutable std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> transfers;
  std::vector<std::function<void()>> tasks;
  bool stopping = false;

  // Worker thread only.
  std::map<CURL*, std::shared_ptr<Transfer>> running;

  // libcurl's global set-up, and OpenSSL's with it, costs a process megabytes and milliseconds,
  // so it waits for the first request; a session that makes none never pays for it.
  void start() {
    std::lock_guard lock(mutex);
    // After stop, no worker is started again; a non-null multi means one is already running.
    if (stopping || multi) return;
    global_init();
    multi = curl_multi_init();
    worker = std::thread([this] { run(); });
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      // Tasks are dropped after stop. Because start also refuses then, multi can be null only
      // while stopping, so the wakeup below always has a handle.
      if (stopping) return;
      tasks.push_back(std::move(task));
    }
    curl_multi_wakeup(multi);
  }

  std::shared_ptr<Transfer> find(std::uint64_t rid) const {
    std::lock_guard lock(mutex);
    auto found = transfers.find(rid);
    return found == transfers.end() ? nullptr : found->second;
  }

  void forget(std::uint64_t rid) {
    // Only the map's hold goes; the worker's running map or a posted task may still keep the
    // Transfer alive.
    std::lock_guard lock(mutex);
    transfers.erase(rid);
  }

  void run() {
    for (;;) {
      std::vector<std::function<void()>> batch;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        batch.swap(tasks);
      }
      // Tasks run before perform, so handles added and pauses lifted in them take effect in the
      // same turn.
      for (auto& task : batch) task();
      int still_running = 0;
      curl_multi_perform(multi, &still_running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) finished(message->easy_handle, message->data.result);
      // Sleeps until there is socket activity, a curl_multi_wakeup from post or stop, or 1000 ms
      // have passed.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Iterates a moved-out map, since stop_hop erases from running.
    auto left = std::move(running);
    for (auto& [easy, transfer] : left) {
      stop_hop(*transfer);
      fail(*transfer, errors::stopped);
    }
  }

  void stop_hop(Transfer& t) {
    if (!t.easy) return;
    curl_multi_remove_handle(multi, t.easy);
    running.erase(t.easy);
    curl_easy_cleanup(t.easy);
    // The header list is rebuilt for each hop, so it is freed with the handle.
    curl_slist_free_all(t.header_list);
    t.easy = nullptr;
    t.header_list = nullptr;
  }

  void fail(Transfer& t, const std::string& message) {
    // exchange makes `done` run at most once; after the head has gone out, the failure reaches the
    // page only through the download pipe.
    if (auto done = std::exchange(t.done, nullptr)) done(Error{message});
    t.download->fail(message);
    t.upload->fail(message);
    forget(t.rid);
  }

  void resume(Transfer& t, bool send_side) {
    // The hop may have ended before this posted resume ran.
    if (!t.easy) return;
    bool& flag = send_side ? t.send_paused : t.recv_paused;
    if (!flag) return;
    flag = false;
    // The mask is rebuilt from both flags: with both paused, resuming send passes CURLPAUSE_RECV
    // alone, so receiving stays paused.
    curl_easy_pause(t.easy, (t.send_paused ? CURLPAUSE_SEND : 0) | (t.recv_paused ? CURLPAUSE_RECV : 0));
  }

  static size_t on_header(char* buffer, size_t size, size_t count, void* data) {
    auto& t = *static_cast<Transfer*>(data);
    const size_t n = size * count;
    // libcurl passes one line per call, including each status line and the blank line that ends a
    // head.
    std::string_view line = trim(std::string_view(buffer, n));
    if (line.starts_with("HTTP/")) {
      // A new status line starts a new head, so headers of an interim 1xx answer do not mix into
      // the final one.
      t.headers.clear();
      t.reason.clear();
      const size_t first = line.find(' ');
      // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found"; "HTTP/1.1 200" has no
      // reason, so reason_phrase supplies one when the head is delivered.
      t.status = first == std::string_view::npos ? 0 : std::atol(std::string(line.substr(first + 1, 3)).c_str());
      const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
      if (second != std::string_view::npos) t.reason = std::string(trim(line.substr(second + 1)));
    } else if (line.empty()) {
      if (t.status < 200) return n;  // an interim answer; the real one follows
      bool location = false;
      for (auto& [name, value] : t.headers) location = location || lower(name) == "location";
      // A redirect is followed only when a Location header is present and the count is under the
      // limit; with max_redirections 0, every redirect reaches the page as its response.
      if (is_followed_status(t.status) && location && t.redirects < t.options.max_redirections) {
        t.following = true;
      } else if (!t.head_done) {
        t.head_done = true;
        FetchResponse response{t.status, t.reason.empty() ? errors::reason_phrase(t.status) : t.reason, t.headers,
                               t.url.serialize()};
        if (auto done = std::exchange(t.done, nullptr)) done(std::move(response));
      }
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      // Names and values are trimmed and kept in arrival order, duplicates included; lines with no
      // colon are skipped.
      t.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return n;
  }

  static size_t on_body(char* buffer, size_t size, size_t count, void* data) {
    auto& t = *static_cast<Transfer*>(data);
    const size_t n = size * count;
    if (t.following) return n;  // the body of a redirect that is followed is not the answer
    // try_write answers true after the pipe has failed or finished, so bytes nobody will read are
    // consumed instead of pausing the transfer.
    if (!t.download->try_write({reinterpret_cast<const std::uint8_t*>(buffer), n})) {
      t.recv_paused = true;
      // The download pipe's writable callback posts resume(false) once the page drains it below
      // half.
      return CURL_WRITEFUNC_PAUSE;
    }
    return n;
  }

  static size_t on_read(char* buffer, size_t size, size_t count, void* data) {
    auto& t = *static_cast<Transfer*>(data);
    size_t taken = 0;
    // Data is sent. End returns 0 to end the body, and Failed aborts the transfer. Empty pauses
    // sending until the upload pipe's readable callback posts resume(true).
    switch (t.upload->read_some({reinterpret_cast<std::uint8_t*>(buffer), size * count}, taken)) {
      case BytePipe::Read::Data: return taken;
      case BytePipe::Read::End: return 0;
      case BytePipe::Read::Failed: return CURL_READFUNC_ABORT;
      case BytePipe::Read::Empty: break;
    }
    t.send_paused = true;
    return CURL_READFUNC_PAUSE;
  }

  void start_hop(const std::shared_ptr<Transfer>& shared) {
    Transfer& t = *shared;
    const std::string wire = t.url.serialize();
    // Checked before any handle exists, so a refused hop leaves nothing to clean up.
    if (!curl_agrees(wire, t.url)) return fail(t, errors::not_allowed(wire));
    CURL* easy = curl_easy_init();
    if (!easy) return fail(t, errors::no_memory);
    t.easy = easy;
    // Per-hop state is reset because follow reuses the Transfer for the next hop.
    t.head_done = t.following = false;
    t.status = 0;
    t.headers.clear();
    t.error[0] = 0;
    const std::string_view roots = trusted_roots_pem();
    // NOCOPY makes libcurl read the roots in place, so their bytes must outlive the handle.
    // Clearing CAPATH keeps libcurl from also searching a certificate directory, for the proxy as
    // well.
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_URL, wire.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    // The connection gets 30 seconds; no limit is set here for the transfer as a whole.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    // Pausing either direction is reliable on HTTP/1.1; both bodies depend on it.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    const std::string& method = t.options.method;
    // create refuses a body with GET or HEAD. Every other method uploads from the pipe, declaring
    // length 0 without a body, body_length when it is known, and otherwise -1, which libcurl sends
    // chunked on HTTP/1.1.
    if (method == "GET" && !t.options.has_body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::on_read);
      curl_easy_setopt(easy, CURLOPT_READDATA, &t);
      const curl_off_t length = !t.options.has_body ? 0 : t.options.body_length ? curl_off_t(*t.options.body_length) : -1;
      curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, length);
    }
    bool expect = false;
    for (const auto& [name, value] : t.options.headers) {
      expect = expect || lower(name) == "expect";
      // "Name;" is libcurl's way of sending a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // An empty "Expect:" removes libcurl's own Expect: 100-continue unless the page set Expect
    // itself.
    if (!expect) t.header_list = curl_slist_append(t.header_list, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);
    // Filed in running before the handle is added, so finished can find it.
    running[easy] = shared;
    curl_multi_add_handle(multi, easy);
  }

  void finished(CURL* easy, CURLcode code) {
    auto found = running.find(easy);
    if (found == running.end()) return;
    std::shared_ptr<Transfer> shared = found->second;
    Transfer& t = *shared;
    std::string location;
    // The redirect URL and the error text are read before stop_hop frees the handle; libcurl
    // resolves the Location against this hop's URL even when it does not follow it.
    if (char* redirect = nullptr; curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
      location = redirect;
    const std::string message = t.error[0] ? std::string(t.error) : curl_easy_strerror(code);
    stop_hop(t);
    // A transport failure comes first, then a followed redirect, then a head that was never
    // delivered; otherwise the body is complete.
    if (code != CURLE_OK) return fail(t, message);
    if (t.following) return follow(shared, location);
    if (!t.head_done) return fail(t, errors::no_response);
    // The transfer stays filed until release or cancel forgets it.
    t.download->finish();
  }

  void follow(const std::shared_ptr<Transfer>& shared, const std::string& location) {
    Transfer& t = *shared;
    auto next = parse_url(location);
    if (!next || (next->scheme != "http" && next->scheme != "https")) return fail(t, errors::bad_redirect);
    if (!t.scope || !scope_allows(*t.scope, *next)) return fail(t, errors::not_allowed(next->serialize()));
    // 303 turns any method but HEAD into GET, 301 and 302 turn only POST into GET, and 307 and 308
    // keep the method. So a POST with a body answered by 307 fails with body_redirect instead of
    // sending its streamed body again.
    const bool to_get = t.status == 303 ? t.options.method != "HEAD" : (t.status <= 302 && t.options.method == "POST");
    if (to_get) {
      t.options.method = "GET";
      // The upload pipe fails so the page's writer learns that its body is dropped.
      if (t.options.has_body) t.upload->fail(errors::body_dropped);
      t.options.has_body = false;
    } else if (t.options.has_body) {
      return fail(t, errors::body_redirect);
    }
    // Crossing origins, even from http to https on one host, drops Cookie, Authorization and
    // Proxy-Authorization.
    if (!same_origin(t.url, *next)) {
      std::erase_if(t.options.headers, [](const auto& header) {
        const std::string name = lower(header.first);
        return name == "cookie" || name == "authorization" || name == "proxy-authorization";
      });
    }
    {
      // current_url reads url from other threads, so it changes only under the lock.
      std::lock_guard lock(mutex);
      t.url = *next;
    }
    ++t.redirects;
    start_hop(shared);
  }
};

Engine::Engine(EngineLimits limits) : impl_(std::make_shared<Impl>()) { impl_->limits = limits; }

Engine::~Engine() {
  // stop joins the worker before multi is cleaned up, since the worker uses multi until it ends.
  stop();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

void Engine::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  // The wakeup ends curl_multi_poll early so the loop sees stopping; a second stop, such as the
  // one from the destructor, finds the worker already joined.
  if (impl_->multi) curl_multi_wakeup(impl_->multi);
  if (impl_->worker.joinable()) impl_->worker.join();
}

Result<std::uint64_t> Engine::create(FetchOptions options, std::shared_ptr<const Scope> scope) {
  // The checks run before the method is uppercased, so "post" passes and becomes "POST", which the
  // redirect rules compare against.
  if (auto bad = check_method(options.method)) return Error{*bad};
  for (const auto& [name, value] : options.headers)
    if (auto bad = check_header(name, value)) return Error{*bad};
  for (auto& c : options.method) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  if ((options.method == "GET" || options.method == "HEAD") && options.has_body) return Error{errors::body_with_get};
  auto url = parse_url(options.url);
  if (!url) return Error{errors::invalid_url(options.url)};
  if (url->scheme != "http" && url->scheme != "https") return Error{errors::unsupported_scheme(url->scheme)};
  if (!scope || !scope_allows(*scope, *url)) return Error{errors::not_allowed(url->serialize())};
  // A negative limit becomes 0, and every redirect then reaches the page.
  if (options.max_redirections < 0) options.max_redirections = 0;
  impl_->start();

  auto t = std::make_shared<Transfer>();
  t->rid = impl_->next_rid++;
  t->options = std::move(options);
  t->scope = std::move(scope);
  t->url = std::move(*url);
  t->upload = std::make_shared<BytePipe>(impl_->limits.upload_buffer);
  t->download = std::make_shared<BytePipe>(impl_->limits.download_buffer);
  // Without a body, the upload is finished at once, so on_read returns 0 on its first call.
  if (!t->options.has_body) t->upload->finish();
  std::weak_ptr<Impl> weak_impl = impl_;
  std::weak_ptr<Transfer> weak = t;
  // The pipes' callbacks hold Impl and Transfer weakly because the Transfer owns the pipes. The
  // resume is posted because only the worker touches the easy handle.
  auto wake = [weak_impl, weak](bool send_side) {
    return [weak_impl, weak, send_side] {
      if (auto impl = weak_impl.lock())
        impl->post([weak, send_side, impl = impl.get()] {
          if (auto transfer = weak.lock()) impl->resume(*transfer, send_side);
        });
    };
  };
  t->upload->on_readable(wake(true));
  t->download->on_writable(wake(false));
  // Filed under the lock only once complete, so find never returns a half-built Transfer.
  std::lock_guard lock(impl_->mutex);
  impl_->transfers[t->rid] = t;
  return t->rid;
}

void Engine::send(std::uint64_t rid, std::function<void(Result<FetchResponse>)> done) {
  auto t = impl_->find(rid);
  if (!t) return done(Error{errors::unknown_request});
  {
    // Checked and set under the lock, so of two concurrent sends only one starts the transfer.
    std::lock_guard lock(impl_->mutex);
    if (t->sent) return done(Error{errors::already_sent});
    t->sent = true;
  }
  impl_->post([impl = impl_.get(), t, done = std::move(done)]() mutable {
    // done is set on the worker, before start_hop, because the worker-side callbacks read it.
    t->done = std::move(done);
    impl->start_hop(t);
  });
}

std::shared_ptr<BytePipe> Engine::request_body(std::uint64_t rid) const {
  auto t = impl_->find(rid);
  return t ? t->upload : nullptr;
}

std::shared_ptr<BytePipe> Engine::response_body(std::uint64_t rid) const {
  auto t = impl_->find(rid);
  return t ? t->download : nullptr;
}

std::optional<UrlParts> Engine::current_url(std::uint64_t rid) const {
  auto t = impl_->find(rid);
  if (!t) return std::nullopt;
  std::lock_guard lock(impl_->mutex);
  return t->url;
}

void Engine::cancel(std::uint64_t rid, const std::string& message) {
  auto t = impl_->find(rid);
  if (!t) return;
  // Forgotten first, so send, request_body and response_body no longer find it.
  impl_->forget(rid);
  // Both sides learn at once; the worker then tears the transfer down.
  t->download->fail(message);
  t->upload->fail(message);
  impl_->post([impl = impl_.get(), t, message] {
    impl->stop_hop(*t);
    // fail passes the message to `done` only if the head had not gone out yet.
    impl->fail(*t, message);
  });
}

// Only the map entry goes; a transfer still running carries on from the worker's running map.
void Engine::release(std::uint64_t rid) { impl_->forget(rid); }

size_t Engine::active() const {
  // Counts every filed transfer, sent or not, until cancel, release or a failure forgets it.
  std::lock_guard lock(impl_->mutex);
  return impl_->transfers.size();
}

}  // namespace framework::http
