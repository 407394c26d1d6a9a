// A problem the service cannot start with (a setting, a file, a port, a
// second copy): said once, in Chinese and in English, naming what to look
// at. The program ends with a non-zero exit after writing Line() to its
// standard error and its day log. Any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace backend {

class StartupError : public std::runtime_error {
 public:
  StartupError(std::string chinese, std::string english)
      : std::runtime_error(chinese + " / " + english),
        chinese_(std::move(chinese)),
        english_(std::move(english)) {}

  const std::string& chinese() const { return chinese_; }
  const std::string& english() const { return english_; }
  // "启动失败: <chinese> / cannot start: <english>".
  std::string Line() const {
    return "启动失败: " + chinese_ + " / cannot start: " + english_;
  }

 private:
  std::string chinese_;
  std::string english_;
};

}  // namespace backend
