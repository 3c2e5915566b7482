#pragma once
// The one way into every command, whichever door the call came through (the command channel or
// the ipc scheme): who calls, then the authority's grant for that caller, then the command's
// declared arguments. Main thread.

#include <framework/authority.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace framework::detail {

struct AppCore;

// Fills in the caller of a request made by the page of `view`: the window's label, the page's
// address, and whether the document on show came from the asset protocol.
void identify_caller(AppCore& app, WebKitWebView* view, InvokeRequest& request);

struct Refusal {
  enum class Kind { Denied, NotFound, BadArguments } kind;
  std::string message;
};

// The declared arguments of the command a call names; nothing when no such command exists. The
// application's own commands declare none here: their handler checks them.
using Declaration = std::function<std::optional<std::span<const Arg>>()>;

// Admits a call: the authority resolves it for its caller, the command is looked up, its
// arguments are checked. On success the request carries its grant's scope.
std::optional<Refusal> admit(const Authority& authority, InvokeRequest& request, const Declaration& declared);

}  // namespace framework::detail
