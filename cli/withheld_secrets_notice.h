#pragma once

#include <string>

namespace zanbo {

// The line that tells the user that host's certificate names another host, so its pages came
// without the run's cookies and the address's credentials.
std::string withheldSecretsNotice(const std::string& host);

}  // namespace zanbo
