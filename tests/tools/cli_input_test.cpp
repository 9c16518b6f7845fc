// The command-line sender's reading of what the user types: numbers, options and
// the words for the results. No gateway needed.
#include <gtest/gtest.h>

#include "common/options.h"
#include "phone_number.h"
#include "transport/result_text.h"

namespace brevio {
namespace {

// Each row is parsed from text and compared in its split form. Ten digits are split by their
// prefix: 0101234567 becomes 010-123-4567, while 0212345678 becomes 02-1234-5678 because 02 is a
// two-digit area code. Blanks and dashes may separate the parts, a dot may not, and dashes in the
// wrong place (010-12345-678) are refused even though the digit count would fit.
TEST(CliInput, PhoneNumbers) {
  const struct {
    const char* text;
    const char* parts;  // joined by '-', or "" when refused
  } cases[] = {
      {"010-1234-5678", "010-1234-5678"},
      {"01012345678", "010-1234-5678"},
      {"0101234567", "010-123-4567"},
      {"0212345678", "02-1234-5678"},
      {"021234567", "02-123-4567"},
      {"031 777 8888", "031-777-8888"},
      {"02 - 555 - 0101", "02-555-0101"},
      {"010-12345-678", ""},
      {"010-1234", ""},
      {"0101234", ""},
      {"010123456789", ""},
      {"010.1234.5678", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::optional<cli::PhoneNumber> number = cli::ParsePhoneNumber(c.text);
    // A refused number comes back as an empty optional and is turned into "" here, so one
    // comparison serves both outcomes.
    EXPECT_EQ(number ? number->text() : "", c.parts) << c.text;
  }
}

TEST(CliInput, Options) {
  // The first flag says that the option takes a value, the second that it may be repeated. Left
  // out, the second counts as false, which is why a second --name is an error below.
  const std::vector<cli::OptionRule> known_options = {
      {"--to", true, true}, {"--name", true}, {"--secret", false}};
  std::string error;
  // Both spellings of a value, "--to 1" and "--to=2", add to the same list in the order given. The
  // bare "--" ends the options, so the known --name behind it stays a positional along with its x.
  const auto options = cli::ParseOptions(
      {"--to", "1", "--to=2", "hello", "--secret", "--", "--name", "x"}, known_options, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->Values("--to"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(options->Has("--secret"));
  EXPECT_FALSE(options->Has("--name"));
  EXPECT_EQ(options->positionals(), (std::vector<std::string>{"hello", "--name", "x"}));
  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--from", "1"}, "unknown option --from"},
      {{"--name"}, "--name needs a value"},
      {{"--name", "a", "--name", "b"}, "--name may be given only once"},
      {{"--secret=yes"}, "--secret takes no value"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(cli::ParseOptions(c.args, known_options, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// The same code means different things from the two transport styles.
TEST(CliInput, ResultMeanings) {
  // For the direct and held families an unlisted code is read as the status byte itself: 99 is
  // 'c', 82 is 'R', and -123 is a signed byte whose unsigned value is 256 - 123 = 133, or 0x85.
  const struct {
    ExportFamily family;
    std::int32_t code;
    const char* meaning;
  } cases[] = {
      {ExportFamily::unit, 1, "the gateway accepted the message"},
      {ExportFamily::unit, 99, "the gateway refused it (status 'X')"},
      {ExportFamily::direct, 88, "the gateway refused it (status 'X')"},
      {ExportFamily::direct, 99, "the gateway answered with the status 'c'"},
      {ExportFamily::held, -123, "the gateway answered with the status byte 0x85"},
      {ExportFamily::held, 82, "the gateway answered with the status 'R'"},
      {ExportFamily::unit, 80, "a destination number part is empty or begins with a blank"},
      {ExportFamily::direct, -1, "a destination number part is empty or begins with a blank"},
      {ExportFamily::list, -1, "the list file cannot be opened"},
      {ExportFamily::list, 1,
       "the list was worked through; each entry's outcome is in the transfer log"},
      {ExportFamily::account, -2,
       "the gateway host or the protocol \"tcp\" could not be looked up"},
      {ExportFamily::account, -7, "the socket library is not version 2.2"},
      {ExportFamily::unit, -99, "the socket library could not be started"},
      {ExportFamily::list, 5, "a result the library does not document"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResultMeaning(c.family, c.code), c.meaning) << c.code;
  }
  EXPECT_EQ(ResultLine("SMSSend", ExportFamily::held, 23),
            "SMSSend: 23 (the reply did not arrive whole, or not in time)");
}

}  // namespace
}  // namespace brevio
