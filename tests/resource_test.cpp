// Every socket a call opens is closed again, on every path: the process holds as
// many descriptors after each scenario as before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "account/user_cash_check.h"
#include "account/user_login.h"
#include "send/held_send.h"
#include "send/unit_send.h"
#include "send/url_send.h"
#include "test_environment.h"
#include "transport/held_session.h"

namespace brevio {
namespace {

using testing::Bytes;
using testing::Read;
using testing::Reply;
using testing::Script;
using testing::ScriptedGateway;
using testing::StatusReply;

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

records::MessageFields Sample() {
  records::MessageFields fields;
  fields.dest = {"010", "1234", "5678"};
  fields.message = "Hello";
  return fields;
}

using Call = std::function<void(const transport::CoreSettings&)>;

const Call kCalls[] = {
    [](const transport::CoreSettings& s) { send::UnitSend(s, Sample()); },
    [](const transport::CoreSettings& s) { send::UnitSendSecret(s, Sample()); },
    [](const transport::CoreSettings& s) { send::UrlUnitSend(s, Sample(), "u"); },
    [](const transport::CoreSettings& s) {
      std::optional<records::LoginAnswer> out;
      account::UserLogin(s, "id", "pw", out);
    },
    [](const transport::CoreSettings& s) {
      std::optional<records::ReplyValues> out;
      account::UserCashCheck(s, "id", "code", 'B', out);
    },
    [](const transport::CoreSettings& s) {
      std::int32_t connection = -1;
      transport::OpenHeldConnection(s, connection);
      send::ReplyValues values;
      send::SendOverConnection(s, connection, 1, 1, Sample(), send::Content::plain, values);
      transport::CloseHeldConnection(s, connection);
    },
};

TEST(Resources, NoDescriptorOutlivesACall) {
  const struct {
    const char* what;
    Script script;
  } gateways[] = {
      {"answers", {Read(328), Reply(StatusReply('O'))}},
      {"closes at once", {testing::Close()}},
      {"closes after the request", {Read(328), testing::Close()}},
      {"stays silent", {Read(328), testing::Silence()}},
      {"half a reply", {Read(328), Reply(Bytes(120, 'O')), testing::Close()}},
  };
  for (const auto& gateway : gateways) {
    testing::TestEnvironment env;
    const std::size_t before = OpenDescriptors();
    {
      ScriptedGateway server({gateway.script});
      transport::CoreSettings settings = env.SettingsFor(server);
      settings.held_timeout_ms = settings.direct_timeout_ms = 30;
      for (const Call& call : kCalls) call(settings);
    }
    EXPECT_EQ(OpenDescriptors(), before) << gateway.what;
  }
  // No gateway at all: every connection attempt fails.
  testing::TestEnvironment env;
  const std::size_t before = OpenDescriptors();
  for (const Call& call : kCalls) call(env.SettingsFor(1));
  EXPECT_EQ(OpenDescriptors(), before) << "no gateway";
}

}  // namespace
}  // namespace brevio
