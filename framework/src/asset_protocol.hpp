#pragma once
// The asset protocol: pages of app://localhost answered from the application's asset store, every
// HTML answer with the content security policy.

typedef struct _WebKitWebContext WebKitWebContext;

namespace framework::detail {

struct AppCore;

// Main thread, before any web view of the context exists.
void register_asset_protocol(AppCore& app, WebKitWebContext* context);

}  // namespace framework::detail
