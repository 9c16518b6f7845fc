#include <brevio.h>
#include <stdio.h>

/* Links and calls; no gateway is needed to show that the package works. */
int main(void) {
  printf("brevio %s\n", BREVIO_VERSION);
  printf("SMSConnect: %d\n", (int)SMSConnect(NULL));
  return 0;
}
