#pragma once
// Tells the desktop that this executable opens URLs of the given schemes: a desktop entry in the
// data folder's "applications" and the default handler of each scheme in "mimeapps.list". An
// installed package declares that in the system's data folders already; then nothing is written
// for the user, and an entry that an earlier run from a build tree left, which would hide the
// package's, is removed.

#include <framework/result.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace framework::deep_link {

struct Registration {
  std::filesystem::path data_home;    // XDG_DATA_HOME
  std::filesystem::path config_home;  // XDG_CONFIG_HOME
  std::string desktop_id;             // "<identifier>.desktop"
  std::string name;
  std::filesystem::path executable;
  std::vector<std::string> schemes;
  std::vector<std::filesystem::path> system_data;  // XDG_DATA_DIRS, in order
};

// The Exec value of a desktop entry, quoted as desktop entries require.
std::string exec_line(const std::filesystem::path& executable);

// `existing` with each scheme's default set to the entry, every other line kept.
std::string updated_mimeapps(const std::string& existing, const std::string& desktop_id, const std::vector<std::string>& schemes);

// True when the first entry of the id in the system's data folders runs this executable for
// every scheme.
bool declared_by_system(const Registration& registration);

Status register_schemes(const Registration& registration);

// This user's and the system's folders from the environment; the executable from /proc/self/exe.
Registration registration_for(const std::string& identifier, const std::string& name, std::vector<std::string> schemes);

}  // namespace framework::deep_link
