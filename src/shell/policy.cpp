#include <string>
#include <string_view>

#include "shell/shell.h"

namespace quellmar {

std::string content_security_policy(std::string_view bridge_script_hash, std::string_view own_origin) {
  std::string policy;
  policy += "default-src 'self'; ";
  policy += "script-src 'self' 'sha256-";
  policy += bridge_script_hash;
  policy += "'; ";
  policy += "style-src 'self' 'unsafe-inline'; ";
  policy += "img-src 'self' data:; ";
  // The command channel is a script message handler, which no policy governs;
  // ipc: stays named for a fetch-based channel on our own scheme.
  policy += "connect-src ";
  policy += own_origin;
  policy += " ipc: ipc://localhost; ";
  policy += "object-src 'none'; ";
  policy += "frame-src 'none'; ";
  policy += "base-uri 'none'; ";
  policy += "form-action 'none'";
  return policy;
}

}  // namespace quellmar
