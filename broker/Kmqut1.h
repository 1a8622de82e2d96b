#pragma once
// Registry routines over QSettings: the real registry on Windows, per-scope settings files
// elsewhere (machine scope under the first XDG_CONFIG_DIRS folder, user scope under
// XDG_CONFIG_HOME). Key paths use backslashes, as "Software\Morva\Broker".
// A key that cannot be opened or a write the platform refuses does nothing.

#include <string>
#include <vector>

namespace kmq {

enum class RegRoot { LocalMachine, CurrentUser };

constexpr const char* kBrokerKey = "Software\\Morva\\Broker";
constexpr const char* kSignonKey = "Software\\Morva\\Signon";

std::string ReadRegString(RegRoot root, const std::string& path, const std::string& name);
void WriteRegString(RegRoot root, const std::string& path, const std::string& name,
                    const std::string& text);
void DeleteRegValue(RegRoot root, const std::string& path, const std::string& name);
// A missing or empty value gives the default. In the user scope the default is also stored;
// the machine scope is never written here (the programs never write it at run time: it is
// the administrator's, and WriteRegString on it is for administration and tests).
std::string ReadRegStringDefault(RegRoot root, const std::string& path, const std::string& name,
                                 const std::string& defaultText);
void ReadRegValueNames(RegRoot root, const std::string& path, std::vector<std::string>& names);

}  // namespace kmq
