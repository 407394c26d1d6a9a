// ServerConsole: what the connection server, the UDP relay and the gate
// exchange show on the main window and write to the day log. Implemented by
// the main window's model; every method may be called from any thread.
#pragma once

#include <string_view>

namespace gateway::server {

class ServerConsole {
 public:
  virtual ~ServerConsole() = default;
  // The upper panel (`Memo1`): one line per request and per WM_GATE.
  virtual void AddRequestLine(std::string_view text) = 0;
  // The lower panel (`Memo2`): banner, addresses, relayed datagrams, errors.
  virtual void AddNoticeLine(std::string_view text) = 0;
  // A new row of the connection list (`lvClient`); returns its index.
  virtual int AddClientRow(std::string_view address_text,
                           std::string_view state) = 0;
  virtual void SetClientRowState(int row, std::string_view state) = 0;
  // One day-log entry (`WriteLog`); failures are swallowed.
  virtual void WriteLog(std::string_view text) = 0;
};

}  // namespace gateway::server
