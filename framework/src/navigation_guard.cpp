/*
 * Attaches handlers to a window's web view. They refuse every navigation, new window and
 * main-frame response whose address is not a local document, refuse to create views, strip
 * context-menu entries that lead elsewhere, and record the committed document address on the
 * window. Handlers that need the window get their own heap weak_ptr, freed with the signal
 * connection, so they never keep the window alive and do nothing once it is gone. Each refusal is
 * reported to an optional observer that tests can set.
 */
#include "navigation_guard.hpp"

#include <framework/testing.hpp>
#include <webkit2/webkit2.h>

#include "asset_protocol.hpp"
#include "window_core.hpp"

namespace framework {

namespace {
// A single observer shared by all windows; it stays empty until a test sets one, and each set
// replaces the previous one.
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

// The decision is ignored first. It is reported only when an observer is set and the window is
// still alive, with an empty address standing for null.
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

// Returning TRUE means the decision was made here; FALSE leaves WebKit's default handling in
// place.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      const char* uri = target_of(decision);
      // A navigation without an address is refused.
      if (uri && is_local_document(uri))
        webkit_policy_decision_use(decision);
      else
        refuse(decision, data, uri);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      refuse(decision, data, target_of(decision));
      return TRUE;
    // Subframes and subresources keep the default. A main-frame response is judged by its own
    // address, so a navigation that was allowed is still refused when its response comes from
    // elsewhere.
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

// Menu entries that would show or save a link, an image, a frame or media outside this document.
bool leads_elsewhere(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

// Removes those entries, in submenus too, and the separators they leave at an end or doubled.
void drop_entries_elsewhere(WebKitContextMenu* menu) {
  // Walks backwards so removing an item does not shift the items not yet visited, and cleans each
  // submenu before judging its parent entry.
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) drop_entries_elsewhere(submenu);
    if (leads_elsewhere(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  // Removes a leading separator and each separator that follows another; the index advances only
  // past kept items. Example: [sep, A, sep, sep, B] becomes [A, sep, B].
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (is_separator(item) && (i == 0 || is_separator(webkit_context_menu_get_item_at_position(menu, i - 1))))
      webkit_context_menu_remove(menu, item);
    else
      ++i;
  }
  // Then removes separators left at the end, including every item of a menu made only of
  // separators.
  while (guint n = webkit_context_menu_get_n_items(menu)) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (!is_separator(item)) break;
    webkit_context_menu_remove(menu, item);
  }
}

// The menu is shown, without those entries; a menu left empty is not shown.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  drop_entries_elsewhere(menu);
  // Returning TRUE when the menu is empty keeps it from being shown.
  return webkit_context_menu_get_n_items(menu) == 0;
}

// Only a committed load changes the recorded address, and only while the window is alive.
void on_guarded_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto window = static_cast<std::weak_ptr<WindowCore>*>(data)->lock();
  if (!window) return;
  const char* uri = webkit_web_view_get_uri(view);
  window->document_uri = uri ? uri : "";
}

// Destroy notifier of each connection, which frees the weak_ptr made for that connection.
void forget_window(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowCore>*>(data); }

void connect_with_window(const std::shared_ptr<WindowCore>& window, const char* signal, GCallback callback) {
  g_signal_connect_data(window->view, signal, callback, new std::weak_ptr<WindowCore>(window), forget_window,
                        GConnectFlags(0));
}

}  // namespace

// The create and context-menu handlers need no window, so they get no data.
void guard_navigation(const std::shared_ptr<WindowCore>& window) {
  connect_with_window(window, "decide-policy", G_CALLBACK(on_decide_policy));
  g_signal_connect(window->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(window->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  connect_with_window(window, "load-changed", G_CALLBACK(on_guarded_load_changed));
}

}  // namespace framework::detail
