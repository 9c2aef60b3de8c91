#include "core/records.h"

namespace quellmar {

// The records own all their parts by value, so the copy is deep.
Data clone_data(const Data& data) { return data; }

}  // namespace quellmar
