// The C++ interface's header and library as an installed package gives them.
#include <brevio.h>
#include <brevio/brevio.hpp>

#include <cstdio>

int main() {
  std::printf("brevio %s\n", BREVIO_VERSION);
  std::printf("SMSConnect: %d\n", static_cast<int>(SMSConnect(nullptr)));
  return 0;
}
