// The game binary's path is the build folder's, so it is compiled into this file alone: in the
// flags of the whole test program it would make every test file's object depend on where the
// checkout is, and a fresh clone could reuse none of them from the compiler cache.

#include "game_process.h"

namespace e2e {

const char* gameBinary() {
  return CANDYWORKS_BINARY;
}

}  // namespace e2e
