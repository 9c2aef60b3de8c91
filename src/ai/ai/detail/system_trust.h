// Points a request's TLS verification at the operating system's own certificate store.
#pragma once

#include <curl/curl.h>

namespace quellmar::ai::detail {
void apply_system_trust(CURL* easy);
}
