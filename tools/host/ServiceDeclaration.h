#pragma once

#include <optional>
#include <string>
#include <vector>

// The service declaration of the install: an INI file, mapisvc.inf, in the
// configuration folder ($XDG_CONFIG_HOME or ~/.config, then Tavrik), as setup
// writes it:
//
//   [Services]            SMTPSERV=Workgroup Corvane
//   [SMTPSERV]            Providers=SMTP_XP
//   [SMTP_XP]             PR_PROVIDER_DLL_NAME=crvxport.dll
//                         PR_RESOURCE_TYPE=MAPI_TRANSPORT_PROVIDER
//
// The host reads which library is the transport provider. Without the file
// the install's own declaration holds: "crvxport.dll".
namespace corvane::host {

// The path of the declaration file.
std::string ServiceDeclarationPath();

// The library name the declaration gives the first transport provider of
// its services; nothing when the file exists but declares none.
std::optional<std::string> DeclaredProviderLibrary(const std::string& path);

// The file of a declared library on this system: an absolute name as it
// stands; otherwise its stem with ".so" in each of `folders`, the first
// that exists. Empty when none does.
std::string FindProviderLibrary(const std::string& declared, const std::vector<std::string>& folders);

}  // namespace corvane::host
