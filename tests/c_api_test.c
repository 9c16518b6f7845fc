/* The public header compiled as plain C, every export called through it. Nothing
 * listens on the test build's gateway port, so every exchange fails in its own
 * defined way. */
#include <stdio.h>
#include <string.h>

#include "brevio.h"

/* Calls the library's functions from C and compares each result with a named code from brevio.h,
   while CHECK_EQ counts matches and mismatches. A mismatch is printed and the run goes on, so one
   run shows them all and the exit status sums them up. The calls share variables and their order
   matters: SMSConnect sets the connection that the next sends and SMSClose use, and v1 and v2
   carry over from call to call. */
static int passed, failed;

/* Evaluates each argument once, so a call with side effects can be passed directly. Both sides
   become long to match %ld, and the do-while makes the macro a single statement. */
#define CHECK_EQ(actual, expected)                                                              \
  do {                                                                                          \
    long a_ = (long)(actual), e_ = (long)(expected);                                            \
    if (a_ == e_) {                                                                             \
      ++passed;                                                                                 \
    } else {                                                                                    \
      ++failed;                                                                                 \
      fprintf(stderr, "%s:%d: %s is %ld, expected %ld\n", __FILE__, __LINE__, #actual, a_, e_); \
    }                                                                                           \
  } while (0)

int main(void) {
  /* Starts with a value that is not expected back, so the check after SMSConnect shows that the
     function really wrote to it. The -1 in v1 and v2 does the same for SMSSend. */
  int32_t connection = 12345;
  int32_t v1 = -1, v2 = -1;
  char text[BREVIO_LOGIN_TEXT_SIZE] = "unchanged";
  char n1[BREVIO_LOGIN_NUMBER_SIZE] = "x", n2[BREVIO_LOGIN_NUMBER_SIZE] = "x",
       n3[BREVIO_LOGIN_NUMBER_SIZE] = "x";

  /* The result is BREVIO_CONNECT_DONE even though no connection came about; only the value written
     to connection tells a caller so. */
  CHECK_EQ(SMSConnect(&connection), BREVIO_CONNECT_DONE);
  CHECK_EQ(connection, BREVIO_NO_CONNECTION);
  CHECK_EQ(SMSSend(connection, 1, 1, 7, "id", "pw", "code", "extra", "010", "1234", "5678", "Kim",
                   "02", "555", "0101", "Hello", "00000000", "", &v1, &v2),
           BREVIO_SEND_INCOMPLETE);
  CHECK_EQ(v1, 0);
  CHECK_EQ(v2, 0);
  /* Null texts and null result pointers must be tolerated and still give the ordinary incomplete
     result. */
  CHECK_EQ(SMSSendSecret(connection, 2, 2, 7, NULL, NULL, NULL, NULL, "010", "1234", "5678", NULL,
                         NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
           BREVIO_SEND_INCOMPLETE);
  CHECK_EQ(SMSClose(connection), BREVIO_CLOSE_DONE);
  CHECK_EQ(SMSConnect(NULL), BREVIO_STARTUP_FAILED);

  CHECK_EQ(SMSUnitSend("id", "pw", "code", "extra", "02", "555", "0101", "Kim", "010", "1234",
                       "5678", "Hello", "00000000", "", 7),
           BREVIO_NO_GATEWAY);
  /* The same call as before but with an empty middle number part. The different code shows that
     the destination is checked before the gateway is tried. */
  CHECK_EQ(SMSUnitSend("id", "pw", "code", "extra", "02", "555", "0101", "Kim", "010", "", "5678",
                       "Hello", "00000000", "", 7),
           BREVIO_BAD_DESTINATION);
  CHECK_EQ(SMSUnitSendSecret("id", "pw", "code", "extra", "02", "555", "0101", "Kim", "010", "1234",
                             "5678", "Hello", "00000000", "", 7),
           BREVIO_CONNECT_FAILED);
  CHECK_EQ(SMSUnitSendSecret(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                             NULL, NULL, 7),
           BREVIO_DIRECT_BAD_INPUT);
  CHECK_EQ(URLUnitSend("id", "pw", "code", "extra", "02", "555", "0101", "Kim", "010", "1234",
                       "5678", "Hello", "00000000", "", 7, "http://x.kr"),
           BREVIO_NO_GATEWAY);

  CHECK_EQ(SMSBatchSend("id", "pw", "code", "extra", "02", "555", "0101", "no/such/list.txt",
                        "00000000", "", 1),
           BREVIO_DIRECT_BAD_INPUT);
  CHECK_EQ(
      SMSBatchSendEx("id", "pw", "code", "extra", "02", "555", "0101", NULL, "00000000", "", 1),
      BREVIO_DIRECT_BAD_INPUT);
  CHECK_EQ(SMSBatchSendSecret("id", "pw", "code", "extra", "02", "555", "0101", "no/such/list.txt",
                              "00000000", "", 1),
           BREVIO_DIRECT_BAD_INPUT);
  CHECK_EQ(URLBatchSend("id", "pw", "code", "extra", "02", "555", "0101", "no/such/list.txt",
                        "00000000", "", 1, "http://x.kr"),
           BREVIO_DIRECT_BAD_INPUT);

  /* A failed login must leave the caller's text and number buffers as they were, which the two
     strcmp checks confirm for text and n1. */
  CHECK_EQ(UserLogin("id", "pw", text, n1, n2, n3, &v1, &v2), BREVIO_CONNECT_FAILED);
  CHECK_EQ(strcmp(text, "unchanged"), 0);
  CHECK_EQ(strcmp(n1, "x"), 0);
  CHECK_EQ(UserCashCheck("id", "code", 'B', &v1, &v2), BREVIO_CONNECT_FAILED);
  CHECK_EQ(v1, 0);

  printf("%d passed, %d failed\n", passed, failed);
  /* Any mismatch gives exit status 1, which is how a test runner learns of it. */
  return failed == 0 ? 0 : 1;
}
