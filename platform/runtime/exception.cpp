/*
 * Words the list index error, such as "List index out of bounds (5); the list holds 1 item".
 */
#include "platform/runtime/exception.h"

namespace platform {

EListError EListError::IndexOutOfBounds(long long index, long long count) {
  return EListError("List index out of bounds (" + std::to_string(index) + "); the list holds " +
                    std::to_string(count) + (count == 1 ? " item" : " items"));
}

}  // namespace platform
