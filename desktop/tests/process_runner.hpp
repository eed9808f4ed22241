#pragma once

// Starts the real program (or a script) as a child process with a chosen
// environment and reads what it prints. Header-only, for the start-up tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace telvo::test_process {

// The directory of the running test binary (the program is built beside it).
inline std::filesystem::path self_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// The current environment with `drop` removed and `set` applied.
inline std::vector<std::string> environment(const std::map<std::string, std::string>& set,
                                            const std::vector<std::string>& drop) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    const std::string key = kv.substr(0, kv.find('='));
    bool skip = set.contains(key);
    for (const std::string& d : drop) skip = skip || d == key;
    if (!skip) out.push_back(kv);
  }
  for (const auto& [k, v] : set) out.push_back(k + "=" + v);
  return out;
}

// Runs a shell command and returns what it printed, without the final newline.
inline std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    stop();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

  // Reads output until `needle` shows on stdout or the time is up.
  bool wait_for_output(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (out_text_.find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end || !pump(50)) return out_text_.find(needle) != std::string::npos;
    }
    return true;
  }

  // Waits for the process to end; its wait status, or nothing on timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    if (exited_) return status_;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pump(20);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
        while (pump(0)) {
        }
        return status;
      }
    }
    return std::nullopt;
  }

  // Ends the process by its pid.
  void stop() {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      exited_ = true;
      status_ = status;
    }
  }

 private:
  // Reads what is available (waiting up to `ms`); false when both pipes are closed.
  bool pump(int ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, ms) <= 0) return !(out_eof_ && err_eof_);
    char buf[4096];
    if (fds[0].revents != 0) {
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n > 0) out_text_.append(buf, static_cast<std::size_t>(n)); else out_eof_ = true;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read(err_, buf, sizeof buf);
      if (n > 0) err_text_.append(buf, static_cast<std::size_t>(n)); else err_eof_ = true;
    }
    return !(out_eof_ && err_eof_);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool out_eof_ = false;
  bool err_eof_ = false;
  bool exited_ = false;
  int status_ = 0;
  std::string out_text_;
  std::string err_text_;
};

}  // namespace telvo::test_process
