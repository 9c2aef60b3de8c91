#include "headless_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quellmar::testing {

namespace {

void make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::strerror(errno));
  }
}

}  // namespace

HeadlessProcess::HeadlessProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argv_text{QUELLMAR_HEADLESS};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    merged[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) {
    if (value.empty()) {
      merged.erase(key);
    } else {
      merged[key] = value;
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [key, value] : merged) {
    env_text.push_back(key + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& entry : env_text) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);

  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("could not start " + argv_text[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  ::signal(SIGPIPE, SIG_IGN);
}

HeadlessProcess::~HeadlessProcess() {
  close_input();
  if (!wait_exit(std::chrono::seconds(3))) {
    ::kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(3));
  }
  ::close(out_);
  ::close(err_);
}

void HeadlessProcess::send_line(const std::string& line) {
  std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n <= 0) {
      throw std::runtime_error("the driver's input is closed");
    }
    done += static_cast<std::size_t>(n);
  }
}

void HeadlessProcess::send(const nlohmann::json& id, const std::string& cmd, const nlohmann::json& args) {
  send_line(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
}

std::optional<nlohmann::json> HeadlessProcess::read_reply(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto end = out_buffer_.find('\n'); end != std::string::npos) {
      std::string line = out_buffer_.substr(0, end);
      out_buffer_.erase(0, end + 1);
      return nlohmann::json::parse(line);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd fd{.fd = out_, .events = POLLIN, .revents = 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char chunk[1 << 16];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) {
      return std::nullopt;
    }
    out_buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

nlohmann::json HeadlessProcess::call(const std::string& cmd, const nlohmann::json& args) {
  const int id = next_id_++;
  send(id, cmd, args);
  auto reply = read_reply();
  if (!reply) {
    throw std::runtime_error("no reply to " + cmd);
  }
  if ((*reply)["id"] != id) {
    throw std::runtime_error("reply out of order: " + reply->dump());
  }
  return *reply;
}

void HeadlessProcess::close_input() {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
}

std::optional<int> HeadlessProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_code_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_code_;
}

std::string HeadlessProcess::error_output() {
  for (;;) {
    pollfd fd{.fd = err_, .events = POLLIN, .revents = 0};
    if (::poll(&fd, 1, 0) <= 0) {
      break;
    }
    char chunk[4096];
    ssize_t n = ::read(err_, chunk, sizeof chunk);
    if (n <= 0) {
      break;
    }
    err_buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  return err_buffer_;
}

}  // namespace quellmar::testing
