#include "ai/detail/system_trust.h"

namespace quellmar::ai::detail {
// Verify server certificates through the Windows certificate store rather than a bundled file.
void apply_system_trust(CURL* easy) { curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)); }
}  // namespace quellmar::ai::detail
