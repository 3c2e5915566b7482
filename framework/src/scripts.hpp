#pragma once
// Scripts the framework injects into its pages (src/scripts/*.js, compiled in by the build).

namespace framework::scripts {
extern const char* const ipc_bridge;
extern const char* const link_opener;
}
