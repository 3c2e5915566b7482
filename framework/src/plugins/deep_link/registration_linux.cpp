#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "plugins/deep_link/registration.hpp"

namespace framework::deep_link {

namespace {

Status write_atomically(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return Error{"cannot write " + temporary.string()};
  }
  std::filesystem::rename(temporary, path, error);
  if (error) return Error{"cannot replace " + path.string() + ": " + error.message()};
  return success();
}

std::filesystem::path user_folder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / fallback;
}

}  // namespace

std::string exec_line(const std::filesystem::path& executable) {
  // Quoting of desktop entries, under their string escapes: a quoted '"', '`' or
  // '$' is written \\c, a backslash as four of them; '%' is always doubled.
  const std::string text = executable.string();
  const bool plain = text.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos;
  if (plain) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '\\') quoted += "\\\\\\";
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string updated_mimeapps(const std::string& existing, const std::string& desktop_id, const std::vector<std::string>& schemes) {
  std::istringstream in(existing);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto is_ours = [&](const std::string& line) {
    for (const auto& scheme : schemes)
      if (line.starts_with("x-scheme-handler/" + scheme + "=")) return true;
    return false;
  };
  std::vector<std::string> ours;
  for (const auto& scheme : schemes) ours.push_back("x-scheme-handler/" + scheme + "=" + desktop_id);
  std::vector<std::string> out;
  bool in_defaults = false, placed = false;
  for (const auto& line : lines) {
    if (line.starts_with("[")) {
      if (in_defaults && !placed) out.insert(out.end(), ours.begin(), ours.end()), placed = true;
      in_defaults = line == "[Default Applications]";
    }
    if (in_defaults && is_ours(line)) continue;
    out.push_back(line);
    if (line == "[Default Applications]") out.insert(out.end(), ours.begin(), ours.end()), placed = true;
  }
  if (!placed) {
    if (!out.empty() && !out.back().empty()) out.emplace_back();
    out.emplace_back("[Default Applications]");
    out.insert(out.end(), ours.begin(), ours.end());
  }
  std::string text;
  for (const auto& line : out) text += line + "\n";
  return text;
}

Status register_schemes(const Registration& r) {
  if (r.schemes.empty() || r.executable.empty()) return success();
  std::string mime;
  for (const auto& scheme : r.schemes) mime += "x-scheme-handler/" + scheme + ";";
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + r.name + "\nExec=" + exec_line(r.executable) +
                            " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
  if (auto written = write_atomically(r.data_home / "applications" / r.desktop_id, entry); !written) return written;
  const auto list = r.config_home / "mimeapps.list";
  std::string existing;
  if (std::ifstream in(list, std::ios::binary); in) existing.assign(std::istreambuf_iterator<char>(in), {});
  return write_atomically(list, updated_mimeapps(existing, r.desktop_id, r.schemes));
}

Registration registration_for(const std::string& identifier, const std::string& name, std::vector<std::string> schemes) {
  Registration r;
  r.data_home = user_folder("XDG_DATA_HOME", ".local/share");
  r.config_home = user_folder("XDG_CONFIG_HOME", ".config");
  r.desktop_id = identifier + ".desktop";
  r.name = name;
  std::error_code error;
  r.executable = std::filesystem::read_symlink("/proc/self/exe", error);
  r.schemes = std::move(schemes);
  return r;
}

}  // namespace framework::deep_link
