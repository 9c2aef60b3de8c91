#include "ai/detail/system_trust.h"

namespace quellmar::ai::detail {
// Debian's libcurl is built with the system bundle (/etc/ssl/certs) as its default: nothing to add.
void apply_system_trust(CURL*) {}
}  // namespace quellmar::ai::detail
