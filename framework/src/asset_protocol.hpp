#pragma once
// The asset protocol: pages of app://localhost answered from the application's asset store, every
// HTML answer with the content security policy.

#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace framework::detail {

struct AppCore;

// Main thread, before any web view of the context exists.
void register_asset_protocol(AppCore& app, WebKitWebContext* context);

// Whether `uri` is the address of a document of the asset protocol.
inline bool is_local_document(std::string_view uri) { return uri.starts_with("app://localhost/"); }

}  // namespace framework::detail
