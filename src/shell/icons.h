// The program's icons (icons/icon.png, icons/icon.ico) for its window.
#pragma once

#include "shell/assets.h"

namespace quellmar {
extern const AssetTable ICON_FILES;
}
