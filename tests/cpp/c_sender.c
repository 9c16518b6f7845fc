/* The C exports given, in code page 949, the values that the C++ consumer sends in
 * UTF-8 (tests/consumer_cpp/cpp_consumer.cpp), for scripts/check-cpp-package. Usage: c_sender
 * CP949_LIST_FILE */
#include <brevio.h>
#include <stdio.h>

/* Written as escapes so that the bytes stay code page 949 whatever encoding the source is saved
   in. */
#define NAME "\xB1\xE8\xC3\xB6\xBC\xF6"            /* "김철수" */
/* The space ends the escape \xC2; digits straight after it would be read as part of it. */
#define TEXT "\xC8\xB8\xC0\xC7\xB4\xC2 10\xBD\xC3" /* "회의는 10시" */
#define URL "http://example.com/a"

int main(int argc, char** argv) {
  int32_t v1 = 0, v2 = 0, connection = -1;
  char text[17], no1[5], no2[5], no3[5];
  if (argc != 2) return 2;
  /* The calls follow the C++ consumer's order. No result is looked at, so exit status 0 says only
     that they were made. */
  SMSUnitSend("kim01", "s3cret", "C01", "extra", "02", "555", "0101", NAME, "010", "1234", "5678",
              TEXT, "20270105", "0930", 77);
  SMSUnitSendSecret("kim01", "s3cret", "C01", "extra", "02", "555", "0101", NAME, "010", "1234",
                    "5678", TEXT, "20270105", "0930", 77);
  URLUnitSend("kim01", "s3cret", "C01", "extra", "02", "555", "0101", NAME, "010", "1234", "5678",
              TEXT, "20270105", "0930", 77, URL);
  UserLogin("kim01", "s3cret", text, no1, no2, no3, &v1, &v2);
  UserCashCheck("kim01", "C01", 'A', &v1, &v2);
  SMSConnect(&connection);
  /* 2, 1 and 77 are the session's length, this message's place in it and its member number; the
     C++ session counts the place itself. */
  SMSSend(connection, 2, 1, 77, "kim01", "s3cret", "C01", "extra", "010", "1234", "5678", NAME,
          "02", "555", "0101", TEXT, "20270105", "0930", &v1, &v2);
  SMSSend(connection, 2, 2, 78, "kim01", "s3cret", "C01", "extra", "010", "1234", "5678", NAME,
          "02", "555", "0101", TEXT, "20270105", "0930", &v1, &v2);
  SMSClose(connection);
  /* "00000000" is the date a record carries when nothing is reserved. */
  SMSBatchSend("kim01", "s3cret", "C01", "extra", "02", "555", "0101", argv[1], "00000000", "",
               100);
  URLBatchSend("kim01", "s3cret", "C01", "extra", "02", "555", "0101", argv[1], "00000000", "", 100,
               URL);
  return 0;
}
