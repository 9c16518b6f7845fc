#include <brevio.h>
#include <stdio.h>

/* Links and calls; no gateway is needed to show that the package works. */
int main(void) {
  printf("SMSConnect: %d\n", (int)SMSConnect(NULL));
  return 0;
}
