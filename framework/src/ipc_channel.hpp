#pragma once
// The command channel of one web view: the injected bridge script, the script message handler
// that receives calls, and the delivery of events into the page.

#include <memory>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace framework::detail {

struct AppCore;
struct WindowCore;

// Main thread. The manager carries the bridge and link scripts and routes every call of the
// window's page to AppCore::handle_invoke.
WebKitUserContentManager* create_user_content_manager(AppCore& app, const std::shared_ptr<WindowCore>& window);

// Main thread: forgets a page's event listeners when it navigates.
void connect_load_tracking(AppCore& app, const std::shared_ptr<WindowCore>& window);

}  // namespace framework::detail
