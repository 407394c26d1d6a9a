// A problem the service cannot start with (a setting, a file, a port, a
// second copy): said once, in Chinese and in English, naming what to look
// at. The program ends with a non-zero exit after writing Line() to its
// standard error and its day log. Any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace backend {

class StartupError : public std::runtime_error {
 public:
  // `detail` is what another party said about it (a database server's
  // reason, a system error): outside text, said once at the end of the
  // line, its line ends and runs of blanks made one blank and cut to
  // kMaxDetailChars characters.
  StartupError(std::string chinese, std::string english,
               std::string_view detail = {});

  static constexpr std::size_t kMaxDetailChars = 200;

  const std::string& chinese() const { return chinese_; }
  const std::string& english() const { return english_; }
  const std::string& detail() const { return detail_; }
  // "启动失败: <chinese> / cannot start: <english>[: <detail>]".
  std::string Line() const;

 private:
  std::string chinese_;
  std::string english_;
  std::string detail_;
};

}  // namespace backend
