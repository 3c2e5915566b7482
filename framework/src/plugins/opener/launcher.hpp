#pragma once
// Hands an admitted URL to the desktop. Any thread.

#include <framework/result.hpp>
#include <framework/url_scope.hpp>

#include <optional>
#include <string>
#include <vector>

namespace framework::opener {

// The program and arguments that open `url`: the default opener (xdg-open, or the program the
// environment variable FRAMEWORK_OPENER names), or the named application's own program.
Result<std::vector<std::string>> command_for(const UrlParts& parts, const std::string& url,
                                             const std::optional<std::string>& with);

Status open_url(const UrlParts& parts, const std::string& url, const std::optional<std::string>& with);

}  // namespace framework::opener
