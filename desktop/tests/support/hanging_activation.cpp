/*
 * Installs a D-Bus service file whose command never claims the name, so activation hangs. The pid
 * file links the started shells with starts() and the destructor.
 */
#include "hanging_activation.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>

#include <sys/types.h>

namespace telvo::test {

HangingActivation::HangingActivation() {
  const char* root = std::getenv("TELVO_TEST_BUS_ROOT");
  if (root == nullptr) {
    error_ = "needs the private session bus of scripts/with-session-bus";
    return;
  }
  const std::filesystem::path dir = std::filesystem::path(root) / "services";
  service_file_ = dir / "org.freedesktop.secrets.service";
  pid_file_ = std::filesystem::path(root) / "hanging-activation.pids";
  // Each start notes its process id, then sleeps without touching the bus.
  std::ofstream file(service_file_);
  // exec keeps the shell's process id, so the id noted is that of the sleep.
  file << "[D-BUS Service]\n"
       << "Name=org.freedesktop.secrets\n"
       << "Exec=/bin/sh -c 'echo $$ >> \"" << pid_file_.string() << "\"; exec sleep 600'\n";
  // Closing flushes, so good() also covers late write errors.
  file.close();
  ready_ = file.good();
  if (!ready_) error_ = "cannot write " + service_file_.string();
}

HangingActivation::~HangingActivation() {
  std::error_code ignored;
  if (!service_file_.empty()) std::filesystem::remove(service_file_, ignored);
  std::ifstream pids(pid_file_);
  for (pid_t pid = 0; pids >> pid;) {
    // Zero or a negative id would signal whole process groups.
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  pids.close();
  std::filesystem::remove(pid_file_, ignored);
}

// Two noted ids give 2; a missing file gives 0.
int HangingActivation::starts() const {
  std::ifstream pids(pid_file_);
  int count = 0;
  for (pid_t pid = 0; pids >> pid;) ++count;
  return count;
}

}  // namespace telvo::test
