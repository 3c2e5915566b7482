#include "navigation_guard.hpp"

#include <framework/testing.hpp>
#include <webkit2/webkit2.h>

#include "asset_protocol.hpp"
#include "window_core.hpp"

namespace framework {

namespace {
std::function<void(const std::string&, const std::string&)>& refusal_observer() {
  static std::function<void(const std::string&, const std::string&)> observer;
  return observer;
}
}  // namespace

void testing::observe_refused_navigations(std::function<void(const std::string&, const std::string&)> observer) {
  refusal_observer() = std::move(observer);
}

}  // namespace framework

namespace framework::detail {

namespace {

void refuse(WebKitPolicyDecision* decision, gpointer data, const char* uri) {
  webkit_policy_decision_ignore(decision);
  if (!refusal_observer()) return;
  if (auto window = static_cast<std::weak_ptr<WindowCore>*>(data)->lock()) refusal_observer()(window->label, uri ? uri : "");
}

const char* target_of(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      const char* uri = target_of(decision);
      if (uri && is_local_document(uri))
        webkit_policy_decision_use(decision);
      else
        refuse(decision, data, uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      refuse(decision, data, target_of(decision));
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      if (uri && is_local_document(uri)) return FALSE;
      refuse(decision, data, uri);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// A view that would open a window gets none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto window = static_cast<std::weak_ptr<WindowCore>*>(data)->lock();
  if (!window) return;
  const char* uri = webkit_web_view_get_uri(view);
  window->document_uri = uri ? uri : "";
}

void forget_window(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowCore>*>(data); }

void connect_with_window(const std::shared_ptr<WindowCore>& window, const char* signal, GCallback callback) {
  g_signal_connect_data(window->view, signal, callback, new std::weak_ptr<WindowCore>(window), forget_window,
                        GConnectFlags(0));
}

}  // namespace

void guard_navigation(const std::shared_ptr<WindowCore>& window) {
  connect_with_window(window, "decide-policy", G_CALLBACK(on_decide_policy));
  g_signal_connect(window->view, "create", G_CALLBACK(on_create), nullptr);
  connect_with_window(window, "load-changed", G_CALLBACK(on_load_changed));
}

}  // namespace framework::detail
