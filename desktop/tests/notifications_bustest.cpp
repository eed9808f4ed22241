// Desktop notifications on a private session bus: against the stand-in
// notification server, and with no server at all.

#include <gtest/gtest.h>

#include <QMetaType>

#include "log_capture.hpp"
#include "notifications.hpp"
#include "qt_test_env.hpp"
#include "stand_in_notification_server.hpp"

// The pointer is kept only so that the call can run as an initialiser, before main. GoogleTest
// owns the environment and deletes it, so nothing here may.
static auto* const kQtEnv = testing::AddGlobalTestEnvironment(new telvo::test::QtAppEnvironment);

namespace telvo::notifications {
namespace {

TEST(Notifications, WithoutAServerOnlyAWarningIsLogged) {
  test::LogCapture log;
  send_notification("Telvo Reminder · 09:15", "Stand-up", true);
  const auto lines = log.lines();
  // Fatal, because lines[0] below would be out of range on an empty log. The log is read without
  // waiting, so the warning has to be written before send_notification returns.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(
      "warning|telvo_linux::notifications|Failed to dispatch Freedesktop notification: "
      "org.freedesktop.DBus.Error.ServiceUnknown"))
      << lines[0];
}

TEST(Notifications, EveryArgumentReachesTheServerWithTheUrgencyAsAByte) {
  test::StandInNotificationServer server;
  ASSERT_TRUE(server.ready());
  test::LogCapture log;

  struct Case {
    std::string summary;
    std::string body;
    bool critical;
    uchar urgency;
  };
  const std::vector<Case> cases{
      {"Telvo Reminder · 09:15", "Stand-up", true, 2},
      {"یادآور تلوو · 24:00", "جلسه\nطراحی", true, 2},
      {"Capacity warning", "", false, 1},
  };
  // All cases are sent before the calls are read, so matching by index also checks that they
  // arrive in order.
  for (const Case& c : cases) send_notification(c.summary, c.body, c.critical);

  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const auto& call = calls[i];
    // The Notify arguments in D-Bus terms: three strings around a uint32 id, the body, an array of
    // strings, a map of variants and an int32.
    EXPECT_EQ(call.signature, QStringLiteral("susssasa{sv}i"));
    EXPECT_EQ(call.app_name, QStringLiteral("Telvo"));
    EXPECT_EQ(call.replaces_id, 0u);
    EXPECT_EQ(call.app_icon, QStringLiteral("ir.telvoplan.Telvo"));
    EXPECT_EQ(call.summary.toStdString(), cases[i].summary);
    EXPECT_EQ(call.body.toStdString(), cases[i].body);
    EXPECT_TRUE(call.actions.isEmpty());
    ASSERT_EQ(call.hints.size(), 1);
    const QVariant urgency = call.hints.value(QStringLiteral("urgency"));
    // The type is checked apart from the value, since value<uchar>() would also convert an int
    // hint and hide a wrong wire type.
    EXPECT_EQ(urgency.metaType().id(), QMetaType::UChar);
    EXPECT_EQ(urgency.value<uchar>(), cases[i].urgency);
    EXPECT_EQ(call.expire_timeout, 6000);
  }
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace telvo::notifications
