// SwitchablePrinter: a Printer that sends each job through the RawPrinter it
// holds at the time, which a test replaces between jobs (other routes,
// another job time). Tests only; replace it only while no job is under way.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "platform/print/printer.h"
#include "platform/print/raw_printer.h"

namespace platform::print {

class SwitchablePrinter final : public Printer {
 public:
  PrintOutcome RawPrint(std::string_view document_name, std::string_view bytes,
                        std::string_view printer_name) override {
    return printer->RawPrint(document_name, bytes, printer_name);
  }
  PrintOutcome RawPrintJob(std::string_view document_name,
                           std::string_view bytes,
                           std::string_view printer_name,
                           std::string_view job_id,
                           std::stop_token stop) override {
    return printer->RawPrintJob(document_name, bytes, printer_name, job_id,
                                std::move(stop));
  }
  std::string Destination(std::string_view printer_name) const override {
    return printer->Destination(printer_name);
  }

  std::unique_ptr<RawPrinter> printer;
};

}  // namespace platform::print
