/*
 * Runs the tool in a child process with bounded waits and returns its exit code and merged output;
 * a failed start, a timeout or a crash gives exit code -1.
 */
#include "secret_tool.hpp"

#include <QProcess>
#include <QStringList>

namespace telvo::test {

ToolResult secret_tool(const std::vector<std::string>& args, const std::string& input) {
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  QProcess process;
  // `search` prints the attributes on standard error.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral("secret-tool"), list);
  if (!process.waitForStarted(10000)) return {};
  if (!input.empty()) process.write(input.data(), static_cast<qint64>(input.size()));
  // Marks the end of input after the data; a command that reads to the end would otherwise wait
  // until the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  const QByteArray out = process.readAllStandardOutput();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, out.toStdString()};
}

}  // namespace telvo::test
