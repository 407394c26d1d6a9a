// The base error types every layer throws. A `Refusal` carries the system's own
// refusal text exactly (shown or answered as it stands); other errors say what
// failed and name the file, code or bill, never a password or key.
#pragma once

#include <stdexcept>
#include <string>

namespace platform::core {

// A business rule said no: the text is the system's message, answered as is.
class Refusal : public std::runtime_error {
 public:
  explicit Refusal(const std::string& text) : std::runtime_error(text) {}
};

// Outside bytes could not be read (a malformed file, request or number).
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& what) : std::runtime_error(what) {}
};

// A file, folder or device could not be read or written.
class IoError : public std::runtime_error {
 public:
  explicit IoError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace platform::core
