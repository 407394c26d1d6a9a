/*
 * Sends raw jobs by routing each printer name through the PrinterMap and probing a shared
 * printer's computer unless the route is a folder. The bytes then go to SendToSink, whose status
 * becomes a PrintOutcome with the printer name leading its message. Destination turns the same
 * route into a text, so names that reach one sink share it.
 */
#include "platform/print/raw_printer.h"

#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/text/ascii_case.h"

namespace platform::print {
namespace {

PrintOutcome NotPrinted(std::string_view printer_name, std::string_view tail,
                        std::string detail) {
  PrintOutcome outcome;
  // E.g. "pxqt" with " 打印机未连接." gives "pxqt 打印机未连接."; printed stays false.
  outcome.message = std::string(printer_name) + std::string(tail);
  outcome.detail = std::move(detail);
  return outcome;
}

}  // namespace

std::string RawPrinter::Destination(std::string_view printer_name) const {
  try {
    const core::Result<PrintSink> sink = map_.Route(printer_name);
    if (sink) {
      const std::string port = std::to_string(sink->port);
      switch (sink->kind) {
        case SinkKind::kTcp:
          return "tcp:" + text::ToLowerAscii(sink->target) + ":" + port;
        case SinkKind::kDevice:
          return "device:" + sink->target;
        case SinkKind::kFolder:
          // "/srv/./jobs" and "/srv//jobs" both normalize to "/srv/jobs", while a device path is
          // kept as written.
          return "folder:" + std::filesystem::path(sink->target)
                                 .lexically_normal()
                                 .string();
        // A queue on this computer has an empty server and port 0, giving e.g. "cups:kitchen@:0".
        case SinkKind::kCups:
          return "cups:" + text::ToLowerAscii(sink->target) + "@" +
                 text::ToLowerAscii(sink->server) + ":" + port;
      }
    }
  } catch (const std::exception&) {
    // As a printer of its own.
  }
  // A name with no route, or whose route was refused or threw, is keyed by its lower-case name.
  return Printer::Destination(printer_name);
}

RawPrinter::RawPrinter(PrinterMap map, ProbeOptions probe, TcpTimes tcp)
    : map_(std::move(map)), probe_(probe), tcp_(tcp) {}

PrintOutcome RawPrinter::RawPrint(std::string_view document_name,
                                  std::string_view bytes,
                                  std::string_view printer_name) {
  // A default stop_token can never be stopped.
  return RawPrintJob(document_name, bytes, printer_name, {}, {});
}

PrintOutcome RawPrinter::RawPrintJob(std::string_view document_name,
                                     std::string_view bytes,
                                     std::string_view printer_name,
                                     std::string_view job_id,
                                     std::stop_token stop) {
  try {
    const core::Result<PrintSink> sink = map_.Route(printer_name);
    // A failed route is no folder, so a share name is still probed first and an unreachable share
    // reports "未共享" rather than the route's failure.
    const bool folder = sink.ok() && sink->kind == SinkKind::kFolder;
    if (!folder && !PrinterReachable(printer_name, probe_)) {
      return NotPrinted(printer_name, " 打印机未共享,错误代码 139 .",
                        "no answer from the computer of " +
                            std::string(printer_name) + " on port " +
                            std::to_string(probe_.port) + " within " +
                            std::to_string(probe_.timeout.count()) + " ms");
    }
    if (!sink) return NotPrinted(printer_name, " 打印机未连接.", sink.reason());
    const SinkResult sent =
        SendToSink(*sink, document_name, bytes, job_id, tcp_, std::move(stop));
    switch (sent.status) {
      case SinkStatus::kSent:
        // Even on success, detail may carry a doubt worth a log line.
        return PrintOutcome{true, {}, sent.detail, sent.stopped_answering};
      case SinkStatus::kNotConnected:
        return NotPrinted(printer_name, " 打印机未连接.", sent.detail);
      case SinkStatus::kFailed:
        break;
    }
    return NotPrinted(printer_name, " 打印失败.", sent.detail);
  } catch (const std::exception& error) {
    return NotPrinted(printer_name, " 打印失败.", error.what());
  }
}

}  // namespace platform::print
