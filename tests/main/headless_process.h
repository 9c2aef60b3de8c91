// Runs build/quellmar-headless as a child process and talks to it line by line.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quellmar::testing {

class HeadlessProcess {
 public:
  // `env` entries replace or add variables; an empty value removes one.
  HeadlessProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
  ~HeadlessProcess();
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;

  void send_line(const std::string& line);
  void send(const nlohmann::json& id, const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
  // The next reply line, or none after `timeout`.
  std::optional<nlohmann::json> read_reply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends one command and reads its reply (the synchronous commands answer in order).
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
  void close_input();
  // The exit code, or none when the process is still running after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // Everything written to standard error so far (after the exit: all of it).
  std::string error_output();

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  int next_id_ = 0;
  std::string out_buffer_;
  std::string err_buffer_;
  std::optional<int> exit_code_;
};

}  // namespace quellmar::testing
