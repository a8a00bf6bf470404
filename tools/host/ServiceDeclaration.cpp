/*
 * Finds which library the install declares as its transport provider and where that library is on
 * this system. ReadIni turns the file into sections of trimmed key/value pairs.
 * DeclaredProviderLibrary walks from Services to each service's Providers list, then to each
 * provider section. FindProviderLibrary maps the declared library name to a .so file in the given
 * folders.
 */
#include "tools/host/ServiceDeclaration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "provider/mime/HeaderFields.h"

namespace corvane::host {
namespace {

namespace fs = std::filesystem;

using Section = std::map<std::string, std::string>;

// Trimming CR as well lets files with CR LF line ends read the same; a line of only blanks gives
// an empty string.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Sections by name; names and keys are kept as written.
std::map<std::string, Section> ReadIni(std::istream& in) {
  std::map<std::string, Section> sections;
  Section* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // "[ Services ]" gives the section "Services"; a section header that repeats reuses the same
      // section, and later keys override earlier ones.
      current = &sections[Trim(line.substr(1, line.size() - 2))];
    } else if (const auto equals = line.find('='); current && equals != std::string::npos) {
      (*current)[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
  }
  return sections;
}

// Keys match case-insensitively here, while section names are looked up with exact case.
const std::string* Value(const std::map<std::string, std::string>& section, const std::string& key) {
  for (const auto& [name, value] : section)
    if (internet::EqualsIgnoreCase(name, key)) return &value;
  return nullptr;
}

}  // namespace

std::string ServiceDeclarationPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const fs::path base = xdg && *xdg == '/' ? fs::path(xdg) : fs::path(home ? home : ".") / ".config";
  return (base / "Tavrik" / "mapisvc.inf").string();
}

std::optional<std::string> DeclaredProviderLibrary(const std::string& path) {
  std::ifstream file(path);
  // A file that cannot be opened means the install's default, whereas a readable file without a
  // Services section gives nothing.
  if (!file) return "crvxport.dll";
  const auto sections = ReadIni(file);
  const auto services = sections.find("Services");
  if (services == sections.end()) return std::nullopt;
  // Services are visited in map order (by name), not in file order; the display name is unused.
  for (const auto& [service, display] : services->second) {
    const auto found = sections.find(service);
    const std::string* providers = found == sections.end() ? nullptr : Value(found->second, "Providers");
    if (!providers) continue;
    std::stringstream list(*providers);
    for (std::string name; std::getline(list, name, ',');) {
      const auto provider = sections.find(Trim(name));
      if (provider == sections.end()) continue;
      const std::string* type = Value(provider->second, "PR_RESOURCE_TYPE");
      const std::string* library = Value(provider->second, "PR_PROVIDER_DLL_NAME");
      // A provider section without PR_RESOURCE_TYPE counts as a transport; the type itself is
      // compared with exact case.
      if (library && (!type || *type == "MAPI_TRANSPORT_PROVIDER")) return *library;
    }
  }
  return std::nullopt;
}

std::string FindProviderLibrary(const std::string& declared, const std::vector<std::string>& folders) {
  const fs::path name(declared);
  // An absolute name is returned only if it exists, and no ".so" substitution is made for it.
  if (name.is_absolute()) return fs::exists(name) ? declared : std::string();
  // stem() drops the folders and the last extension, so "x/name.dll" is looked for as "name.so".
  const std::string file = name.stem().string() + ".so";
  for (const std::string& folder : folders)
    if (fs::exists(fs::path(folder) / file)) return (fs::path(folder) / file).string();
  return {};
}

}  // namespace corvane::host
