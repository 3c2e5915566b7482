#include "admission.hpp"

#include <webkit2/webkit2.h>

#include "app_core.hpp"
#include "asset_protocol.hpp"
#include "window_core.hpp"

namespace framework::detail {

void identify_caller(AppCore& app, WebKitWebView* view, InvokeRequest& request) {
  request.window_label.clear();
  request.url.clear();
  request.local = false;
  if (!view) return;
  std::shared_ptr<WindowCore> window;
  {
    std::lock_guard lock(app.mutex);
    for (auto& [label, candidate] : app.windows)
      if (candidate && candidate->view == view) window = candidate;
  }
  if (!window) return;
  request.window_label = window->label;
  const char* uri = webkit_web_view_get_uri(view);
  request.url = uri ? uri : "";
  // The address of the view may already name a document that is still loading; what calls is the
  // document that was committed, and both must be the application's own.
  request.local = is_local_document(window->document_uri) && is_local_document(request.url);
}

std::optional<Refusal> admit(const Authority& authority, InvokeRequest& request, const Declaration& declared) {
  auto resolution = authority.resolve(request);
  if (!resolution) return Refusal{Refusal::Kind::Denied, resolution.error()};
  auto arguments = declared();
  if (!arguments) return Refusal{Refusal::Kind::NotFound, command_not_found(request.command)};
  if (auto error = check_args(request, *arguments)) return Refusal{Refusal::Kind::BadArguments, *error};
  request.scope = std::move(resolution.value().scope);
  return std::nullopt;
}

}  // namespace framework::detail
