// libcurl, loaded at the first call of one of its functions instead of with the program. With the
// libraries it brings along (GnuTLS, OpenLDAP, libssh2, RTMP, Nettle, p11-kit ...) it cost every
// start-up about 20 ms of loading and relocation before main, which a session that makes no
// request never needs. Code calls the functions of <curl/curl.h> as usual; each one here forwards
// to the library's own. A function used anywhere must be listed here, or the program does not
// link.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// A build that compiles several files as one saw the type-checking macros already.
#undef curl_easy_setopt
#undef curl_easy_getinfo

namespace {

// The library the headers describe: libcurl's interface has kept this name since 2006.
constexpr const char* curl_on_demand_library = "libcurl.so.4";

// Without the library nothing can be fetched; the program ends as it would have at its start.
[[noreturn]] void curl_on_demand_missing(const char* what) {
  std::fprintf(stderr, "cannot load the HTTP library %s: %s\n", curl_on_demand_library, what ? what : "unknown error");
  std::abort();
}

void* curl_on_demand_handle() {
  static void* const handle = [] {
    void* opened = dlopen(curl_on_demand_library, RTLD_NOW | RTLD_LOCAL);
    if (!opened) curl_on_demand_missing(dlerror());
    return opened;
  }();
  return handle;
}

template <class Function>
Function* curl_on_demand_symbol(const char* name) {
  void* found = dlsym(curl_on_demand_handle(), name);
  if (!found) curl_on_demand_missing(name);
  return reinterpret_cast<Function*>(found);
}

}  // namespace

// The library's function of the same name, found once.
#define CURL_ON_DEMAND(name) static auto* const real = curl_on_demand_symbol<decltype(name)>(#name)

extern "C" {

CURLcode curl_global_init(long flags) {
  CURL_ON_DEMAND(curl_global_init);
  return real(flags);
}

const char* curl_easy_strerror(CURLcode code) {
  CURL_ON_DEMAND(curl_easy_strerror);
  return real(code);
}

CURL* curl_easy_init() {
  CURL_ON_DEMAND(curl_easy_init);
  return real();
}

void curl_easy_cleanup(CURL* easy) {
  CURL_ON_DEMAND(curl_easy_cleanup);
  real(easy);
}

// The option's number says the type of its argument (curl.h's CURLOPTTYPE_ ranges), which is
// read as that type and passed on as it.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  CURL_ON_DEMAND(curl_easy_setopt);
  va_list arguments;
  va_start(arguments, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    code = real(easy, option, va_arg(arguments, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    code = real(easy, option, va_arg(arguments, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    code = real(easy, option, va_arg(arguments, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    code = real(easy, option, va_arg(arguments, curl_off_t));
  else
    code = real(easy, option, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  CURL_ON_DEMAND(curl_easy_getinfo);
  va_list arguments;
  va_start(arguments, info);
  CURLcode code = real(easy, info, va_arg(arguments, void*));
  va_end(arguments);
  return code;
}

CURLcode curl_easy_pause(CURL* easy, int bitmask) {
  CURL_ON_DEMAND(curl_easy_pause);
  return real(easy, bitmask);
}

CURLM* curl_multi_init() {
  CURL_ON_DEMAND(curl_multi_init);
  return real();
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  CURL_ON_DEMAND(curl_multi_cleanup);
  return real(multi);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  CURL_ON_DEMAND(curl_multi_add_handle);
  return real(multi, easy);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  CURL_ON_DEMAND(curl_multi_remove_handle);
  return real(multi, easy);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  CURL_ON_DEMAND(curl_multi_perform);
  return real(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready) {
  CURL_ON_DEMAND(curl_multi_poll);
  return real(multi, extra, count, timeout_ms, ready);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  CURL_ON_DEMAND(curl_multi_info_read);
  return real(multi, left);
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  CURL_ON_DEMAND(curl_multi_wakeup);
  return real(multi);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  CURL_ON_DEMAND(curl_slist_append);
  return real(list, text);
}

void curl_slist_free_all(curl_slist* list) {
  CURL_ON_DEMAND(curl_slist_free_all);
  real(list);
}

CURLU* curl_url() {
  CURL_ON_DEMAND(curl_url);
  return real();
}

void curl_url_cleanup(CURLU* url) {
  CURL_ON_DEMAND(curl_url_cleanup);
  real(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  CURL_ON_DEMAND(curl_url_get);
  return real(url, part, text, flags);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  CURL_ON_DEMAND(curl_url_set);
  return real(url, part, text, flags);
}

void curl_free(void* text) {
  CURL_ON_DEMAND(curl_free);
  real(text);
}

}  // extern "C"
