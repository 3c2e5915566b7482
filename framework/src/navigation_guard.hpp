#pragma once
// Keeps every window on the application's own documents. A web view of the framework shows only
// pages of the asset protocol: any other navigation (a dropped link or file, a link opened with
// another button or a modifier, a script's change of location, a redirect, a form's target, a new
// window) is refused before anything is requested, and the context menu offers no entry that
// opens or saves a link, image, frame or media elsewhere. Links the user activates reach the URL
// opener through the page's link script, never through a navigation.

#include <memory>

namespace framework::detail {

struct AppCore;
struct WindowCore;

// Main thread, before the window's first load; also keeps the window's committed document address.
void guard_navigation(const std::shared_ptr<WindowCore>& window);

}  // namespace framework::detail
