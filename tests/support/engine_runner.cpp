/*
 * Starts the engine binary in a forked child, wiring its standard input, output and error to
 * pipes, with an environment merged from this process's and the invocation's changes, and an
 * optional working folder and resource limits. The parent closes the child's pipe ends and passes
 * the rest to exchange. exchange writes the request and reads both outputs in one poll loop until
 * both close or the deadline passes, and StepLineWatch inspects each new stdout line so it can
 * kill the child early. The parent then reaps the child, records the exit code and splits stdout
 * into lines, which events_of and result_data parse for tests.
 */
#include "support/engine_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/special_files.h"

extern char** environ;

namespace corvane::test {
namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

// Both ends carry O_CLOEXEC, so in the child only the copies that dup2 places on descriptors 0, 1
// and 2 survive execve, because dup2 does not copy the flag.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  return {fds[0], fds[1]};
}

// Takes the descriptor by reference and resets it to -1, so closing twice does nothing; the poll
// loop treats -1 as closed.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The child's environment, built before fork: only exec-safe calls follow it.
std::vector<std::string> child_environment(const EngineInvocation& invocation) {
  // Keyed by name, so a later entry for the same name overrides an earlier one, and the result
  // comes out sorted by name.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // Changes apply in list order: {X,"1"} followed by {X,nullopt} leaves X unset.
  for (const auto& [name, value] : invocation.env) {
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
  return out;
}

// A trailing newline adds no empty piece: "a\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"},
// and empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Looks at the complete lines of standard output not looked at yet, and
// kills the engine once the count of "step" lines reaches the limit or a line
// meets the caller's condition.
class StepLineWatch {
 public:
  StepLineWatch(const EngineInvocation& invocation, pid_t child)
      : limit_(invocation.kill_after_step_lines), when_(invocation.kill_when), child_(child) {}

  // Receives the whole stdout text after each append; scanned_ marks where the next unread line
  // starts, so each complete line is parsed once and a partial last line waits for the next call.
  void look(const std::string& text, EngineRun& run) {
    if ((!limit_ && !when_) || run.killed) return;
    for (size_t end = text.find('\n', scanned_); end != std::string::npos; end = text.find('\n', scanned_)) {
      // With exceptions off, a non-JSON line parses to a discarded value that is_object rejects,
      // so it neither counts as a step nor reaches kill_when.
      const auto line = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(scanned_),
                                              text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
      scanned_ = end + 1;
      const bool step = line.is_object() && line.value("event", "") == "step";
      // seen_ advances only when a limit is set, and the kill fires on the step line that makes
      // the count equal the limit: with a limit of 2, the second step line kills.
      if ((limit_ && step && ++seen_ == *limit_) || (when_ && line.is_object() && when_(line))) {
        ::kill(child_, SIGKILL);
        // Once killed is set, later calls return at once, so the signal is sent at most once per
        // run.
        run.killed = true;
        return;
      }
    }
  }

 private:
  std::optional<size_t> limit_;
  std::function<bool(const nlohmann::json&)> when_;
  pid_t child_;
  size_t scanned_ = 0;
  size_t seen_ = 0;
};

// Feeds stdin and drains stdout and stderr together, so that neither side
// blocks on a full pipe; stops feeding when the engine closes its input.
void exchange(Pipe& in, Pipe& out, Pipe& err, const std::string& input, EngineRun& run,
              std::chrono::steady_clock::time_point deadline, pid_t child, StepLineWatch& watch) {
  size_t written = 0;
  // With no input the engine sees end of file at once. Otherwise the write end becomes
  // non-blocking, so a partial write returns instead of stalling the loop while the output pipes
  // fill.
  if (input.empty())
    close_fd(in.write_end);
  else
    ::fcntl(in.write_end, F_SETFL, ::fcntl(in.write_end, F_GETFL) | O_NONBLOCK);
  char buffer[65536];
  // Runs until both outputs are closed; the input end may close earlier and then drops out of the
  // poll set.
  while (out.read_end >= 0 || err.read_end >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    auto add = [&](int fd, short events) {
      if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
    };
    add(out.read_end, POLLIN);
    add(err.read_end, POLLIN);
    add(in.write_end, POLLOUT);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // After the deadline the child is killed, and the waitpid in the caller then reports a signal,
    // so the exit code is -1.
    if (left.count() <= 0) {
      ::kill(child, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, count, static_cast<int>(left.count()));
    // After EINTR the loop goes round again with a fresh timeout; any other poll error ends the
    // exchange with what has been read so far.
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write_end) {
        const ssize_t n = ::write(in.write_end, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // EPIPE from an engine that closed its input lands here because the caller ignores
        // SIGPIPE, and it closes the end, just as finishing the input does.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) close_fd(in.write_end);
        continue;
      }
      // POLLHUP also sets revents, so a closed output is read here too, and its 0 result closes
      // that end.
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        if (fds[i].fd == out.read_end) {
          run.stdout_text.append(buffer, static_cast<size_t>(n));
          // The watch may kill the child here; reading goes on until the pipes report end of file.
          watch.look(run.stdout_text, run);
        } else {
          run.stderr_text.append(buffer, static_cast<size_t>(n));
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fds[i].fd == out.read_end ? out.read_end : err.read_end);
      }
    }
  }
  // Closes whatever is still open after a deadline or a poll error.
  close_fd(in.write_end);
  close_fd(out.read_end);
  close_fd(err.read_end);
}

}  // namespace

EngineRun run_engine_binary(const EngineInvocation& invocation, std::filesystem::path binary) {
  if (binary.empty()) binary = CORVANE_ENGINE_BINARY;
  // A closed engine input must fail our write, not end the test process.
  ::signal(SIGPIPE, SIG_IGN);

  // Everything the child needs is built before fork, because allocation between fork and exec is
  // not async-signal-safe; envp points into environment, which outlives execve.
  const std::vector<std::string> environment = child_environment(invocation);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string program = binary.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const std::string dir = invocation.working_dir.string();

  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(in.read_end, STDIN_FILENO);
    ::dup2(out.write_end, STDOUT_FILENO);
    ::dup2(err.write_end, STDERR_FILENO);
    ::signal(SIGPIPE, SIG_DFL);
    // Exit status 127 marks a setup failure in the child (chdir, setrlimit or execve), and the
    // parent reports it as an ordinary exit code.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    if (invocation.data_limit_bytes && kDataLimitsWork) {
      // Soft and hard limits are equal, so the engine cannot raise its own limit.
      const struct rlimit limit = {*invocation.data_limit_bytes, *invocation.data_limit_bytes};
      if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(127);
    }
    if (invocation.file_size_limit_bytes) {
      ::signal(SIGXFSZ, SIG_DFL);
      const struct rlimit limit = {*invocation.file_size_limit_bytes, *invocation.file_size_limit_bytes};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  // The parent drops the child's ends, so end of file on stdout and stderr arrives only when the
  // engine's copies close.
  close_fd(in.read_end);
  close_fd(out.write_end);
  close_fd(err.write_end);
  // With no reader left, the engine's writes to stdout get SIGPIPE at the default action restored
  // in the child.
  if (invocation.close_stdout) close_fd(out.read_end);

  EngineRun run;
  StepLineWatch watch(invocation, child);
  exchange(in, out, err, invocation.stdin_bytes, run, std::chrono::steady_clock::now() + invocation.timeout, child,
           watch);
  int status = 0;
  // Retries on EINTR so the child is always reaped; a child ended by a signal gets exit_code -1.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = split_lines(run.stdout_text);
  return run;
}

EngineRun run_engine_binary(std::string stdin_bytes) {
  EngineInvocation invocation;
  invocation.stdin_bytes = std::move(stdin_bytes);
  return run_engine_binary(invocation);
}

std::vector<nlohmann::json> events_of(const EngineRun& run) {
  std::vector<nlohmann::json> events;
  // Each line parses with exceptions off, so a non-JSON line stays as a discarded value in its
  // place, keeping one entry per line.
  for (const std::string& line : run.lines) events.push_back(nlohmann::json::parse(line, nullptr, false));
  return events;
}

nlohmann::json result_data(const EngineRun& run) {
  // A non-zero exit is reported, but the check for the result line still runs.
  EXPECT_EQ(run.exit_code, 0) << run.stdout_text;
  const auto events = events_of(run);
  // Only the last line counts: a result line followed by any other line fails.
  if (events.empty() || !events.back().is_object() || events.back().value("event", "") != "result") {
    ADD_FAILURE() << "no result line:\n" << run.stdout_text;
    return nlohmann::json();
  }
  return events.back()["data"];
}

}  // namespace corvane::test
