// The page the program carries (the built web interface, or the placeholder).
#pragma once

#include "shell/assets.h"

namespace quellmar {
extern const AssetTable PAGE_FILES;
}
