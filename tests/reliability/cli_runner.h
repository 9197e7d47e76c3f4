// Runs tarnel-cli as a child process the way a hostile environment would: as another user,
// under a file-size limit, or to be killed part way.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnel::test {

inline const char* CliPath() { return TARNEL_CLI_PATH; }

struct CliSetup {
  std::string cwd;              // empty: the test's own
  int uid = -1;                 // >= 0: run as this user and group
  long long fileSizeLimit = -1;  // >= 0: RLIMIT_FSIZE, with SIGXFSZ ignored
  bool keepOutput = true;       // false: standard output and error go to /dev/null
  int timeoutSeconds = 300;     // then the program is killed: a hang is a failure
  // XDG_STATE_HOME of the program (its undo journals); empty: the test's own, or for a run
  // as another user a folder of that user's, made and removed here.
  std::string stateHome;
};

struct CliResult {
  int status = -1;  // exit status; -1 when the program did not exit by itself
  int signal = 0;   // the signal that ended it, if any
  bool timedOut = false;
  std::string out;
  std::string err;
};

class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const CliSetup& setup = {})
      : m_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(setup.timeoutSeconds)) {
    Start(args, setup);
  }
  ~CliProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      Wait();
    }
    std::error_code ec;
    if (!m_strOwnState.empty()) std::filesystem::remove_all(m_strOwnState, ec);
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  void Kill() { Signal(SIGKILL); }
  void Signal(int signal) {
    if (m_pid > 0) kill(m_pid, signal);
  }
  // Collects the output and the end of the program.
  CliResult Wait() {
    Drain();
    if (m_pid > 0) {
      int status = 0;
      pid_t ended = 0;
      while ((ended = waitpid(m_pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > m_deadline) TimeOut();
        usleep(1000);
      }
      if (ended == m_pid) {
        if (WIFEXITED(status)) m_result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) m_result.signal = WTERMSIG(status);
      }
      m_pid = -1;
    }
    return m_result;
  }

 private:
  void Start(const std::vector<std::string>& args, const CliSetup& setup) {
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if (setup.keepOutput && (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)) return;
    std::string stateHome = setup.stateHome;
    if (stateHome.empty() && setup.uid >= 0) {
      // The user's own state folder: the journal refuses one that belongs to another.
      const char* base = std::getenv("TMPDIR");
      std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/tarnel-state-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr ||
          chown(pattern.c_str(), static_cast<uid_t>(setup.uid), static_cast<gid_t>(setup.uid)) != 0) {
        return;
      }
      m_strOwnState = stateHome = pattern;
    }
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      if (stateHome.empty() || std::strncmp(*e, "XDG_STATE_HOME=", 15) != 0) environment.emplace_back(*e);
    }
    if (!stateHome.empty()) environment.push_back("XDG_STATE_HOME=" + stateHome);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    const std::string program = CliPath();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid != 0) {
      if (setup.keepOutput) {
        close(outPipe[1]);
        close(errPipe[1]);
        m_fds[0] = outPipe[0];
        m_fds[1] = errPipe[0];
      }
      return;
    }
    // The child: only async-signal-safe calls from here on.
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(setup.keepOutput ? outPipe[1] : devNull, 1);
    dup2(setup.keepOutput ? errPipe[1] : devNull, 2);
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(126);
    if (setup.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // an ignored disposition survives exec
      const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (setup.uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(setup.uid)) != 0 ||
                           setuid(static_cast<uid_t>(setup.uid)) != 0)) {
      _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  void Drain() {
    std::string* sinks[2] = {&m_result.out, &m_result.err};
    for (;;) {
      pollfd fds[2];
      int n = 0;
      int which[2];
      for (int i = 0; i < 2; ++i) {
        if (m_fds[i] < 0) continue;
        fds[n] = {m_fds[i], POLLIN, 0};
        which[n++] = i;
      }
      if (n == 0) return;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
      const int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready < 0) return;
      if (ready == 0) {
        TimeOut();
        continue;
      }
      for (int k = 0; k < n; ++k) {
        if (fds[k].revents == 0) continue;
        char buffer[65536];
        const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got > 0) {
          sinks[which[k]]->append(buffer, static_cast<std::size_t>(got));
        } else {
          close(m_fds[which[k]]);
          m_fds[which[k]] = -1;
        }
      }
    }
  }

  void TimeOut() {
    if (!m_result.timedOut) kill(m_pid, SIGKILL);
    m_result.timedOut = true;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  }

  std::chrono::steady_clock::time_point m_deadline;
  pid_t m_pid = -1;
  int m_fds[2] = {-1, -1};
  std::string m_strOwnState;
  CliResult m_result;
};

inline CliResult RunCli(const std::vector<std::string>& args, const CliSetup& setup = {}) {
  CliProcess process(args, setup);
  return process.Wait();
}

}  // namespace tarnel::test
