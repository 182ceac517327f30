#include "platform/application.h"

namespace platform {

TApplication Application;

}  // namespace platform
