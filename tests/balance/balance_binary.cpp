// The simulator binary's path is the build folder's, so it is compiled into this file alone: in
// the flags of the whole test program it would make every test file's object depend on where the
// checkout is, and a fresh clone could reuse none of them from the compiler cache.

const char* balanceBinary() {
  return CANDYWORKS_BALANCE_BINARY;
}
