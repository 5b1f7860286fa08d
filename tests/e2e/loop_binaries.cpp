// The simulator binary's path is the build folder's, so it is compiled into this file alone (see
// tests/balance/balance_binary.cpp).

const char* balanceBinary() {
  return CANDYWORKS_BALANCE_BINARY;
}
