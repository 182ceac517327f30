/*
 * Defines the one application object that the whole program shares.
 */
#include "platform/runtime/application.h"

namespace platform {

TApplication Application;

}  // namespace platform
