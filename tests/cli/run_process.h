// Runs a program as a child process and collects its exit status and output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarnel::test {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the program did not end normally
  std::string out;
  std::string err;
};

// What a child gets besides its arguments.
struct ProcessSetup {
  // Set in the child (an empty value unsets) after LC_ALL=C and no LANGUAGE.
  std::vector<std::pair<std::string, std::string>> env;
  std::string stdinPath;                                 // empty: /dev/null
};

// Runs program with args in folder cwd (empty: the current one). With asUser >= 0 the
// child switches to that user and group first.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd = {}, int asUser = -1,
                                const ProcessSetup& setup = {}) {
  ProcessResult result;
  // Another user gets a state folder of its own for the undo journal (it refuses one that
  // belongs to someone else), removed afterwards.
  std::string ownState;
  if (asUser >= 0) {
    const char* base = std::getenv("TMPDIR");
    ownState = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/tarnel-state-XXXXXX";
    if (mkdtemp(ownState.data()) == nullptr ||
        chown(ownState.c_str(), static_cast<uid_t>(asUser), static_cast<gid_t>(asUser)) != 0) {
      return result;
    }
  }
  struct RemoveState {
    const std::string& folder;
    ~RemoveState() {
      std::error_code ec;
      if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
  } removeState{ownState};
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    const int input = open(setup.stdinPath.empty() ? "/dev/null" : setup.stdinPath.c_str(), O_RDONLY);
    if (input < 0) _exit(126);
    dup2(input, 0);
    // Messages in English unless a test asks for a locale, whatever the caller's is.
    setenv("LC_ALL", "C", 1);
    unsetenv("LANGUAGE");
    if (!ownState.empty()) setenv("XDG_STATE_HOME", ownState.c_str(), 1);
    for (const auto& [name, value] : setup.env) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (asUser >= 0 && (setgid(static_cast<gid_t>(asUser)) != 0 || setuid(static_cast<uid_t>(asUser)) != 0)) {
      _exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace tarnel::test
