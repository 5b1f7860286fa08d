// The service binary's path is the build folder's, so it is compiled into this file alone: in the
// flags of the whole support library it would make its object depend on where the checkout is,
// and a fresh clone could not reuse it from the compiler cache.

#include "service_process.h"

namespace cloud::testing {

const char* builtCloudBinary() {
  return CANDYWORKS_CLOUD_BINARY;
}

}  // namespace cloud::testing
