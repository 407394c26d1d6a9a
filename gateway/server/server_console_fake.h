// A ServerConsole for tests: keeps every line and row in memory. Any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "gateway/server/server_console.h"

namespace gateway::server {

// A single mutex guards every store, and the getters return copies taken under it, so tests can
// read while server threads are still writing.
class FakeServerConsole : public ServerConsole {
 public:
  void AddRequestLine(std::string_view text) override { Add(upper_, text); }
  void AddNoticeLine(std::string_view text) override { Add(lower_, text); }
  // Returns the new row's position in rows_. The first row is 0, and since rows are never removed
  // an index stays valid.
  int AddClientRow(std::string_view address_text,
                   std::string_view state) override {
    const std::lock_guard lock(mutex_);
    rows_.push_back({std::string(address_text), std::string(state)});
    return static_cast<int>(rows_.size()) - 1;
  }
  void SetClientRowState(int row, std::string_view state) override {
    const std::lock_guard lock(mutex_);
    // at() throws std::out_of_range for an index that AddClientRow never returned.
    rows_.at(static_cast<std::size_t>(row)).second = std::string(state);
  }
  void WriteLog(std::string_view text) override { Add(log_, text); }

  std::vector<std::string> upper() const { return Copy(upper_); }
  std::vector<std::string> lower() const { return Copy(lower_); }
  std::vector<std::string> log() const { return Copy(log_); }
  std::vector<std::pair<std::string, std::string>> rows() const {
    const std::lock_guard lock(mutex_);
    return rows_;
  }

 private:
  void Add(std::vector<std::string>& lines, std::string_view text) {
    const std::lock_guard lock(mutex_);
    lines.emplace_back(text);
  }
  std::vector<std::string> Copy(const std::vector<std::string>& lines) const {
    const std::lock_guard lock(mutex_);
    return lines;
  }
  // Declared mutable so the const getters can lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> upper_, lower_, log_;
  std::vector<std::pair<std::string, std::string>> rows_;
};

}  // namespace gateway::server
