/*
 * Adapts the platform card reader to the RfCardRead object that the form polls. ThreadRead starts
 * a reader job as soon as it is built. It then reports the job's status text, whether it has
 * finished, and the member card once the job has succeeded. EndedRead is a read that is already
 * over and carries only a status text. It is used when no reader could be loaded, so the form
 * handles that case the same way as a failed read.
 */
#include "backoffice/summary/collect_card_read.h"

#include "backoffice/common/host/rf_member_card.h"
#include "platform/card/card_read_opt.h"

namespace backoffice::summary {
namespace {

class ThreadRead final : public RfCardRead {
 public:
  ThreadRead(platform::card::RfReader& reader, platform::card::RfCardJob job,
             platform::card::CardTiming timing)
      : read_(reader, std::move(job), timing) {
    // Resume starts the job at once, so StartRfCardRead returns a read that is already running.
    read_.Resume();
  }
  std::string StatusText() const override { return read_.status_text(); }
  bool Done() const override { return read_.finished(); }
  std::optional<RfMemberCard> Card() const override {
    // A running read or a failed one gives no card. The form then shows the status text as the
    // reason.
    if (!read_.finished() || !read_.success()) return std::nullopt;
    return common::RfMemberCardOf(read_.outcome());
  }
  void Cancel() override { read_.Cancel(); }

 private:
  platform::card::TCardReadOpt read_;
};

class EndedRead final : public RfCardRead {
 public:
  explicit EndedRead(std::string status) : status_(std::move(status)) {}
  std::string StatusText() const override { return status_; }
  // Because it is done from the start, the form's first poll takes the no-card path and shows the
  // status.
  bool Done() const override { return true; }
  std::optional<RfMemberCard> Card() const override { return std::nullopt; }
  void Cancel() override {}

 private:
  std::string status_;
};

}  // namespace

std::unique_ptr<RfCardRead> StartRfCardRead(
    platform::card::RfReader& reader, const std::filesystem::path& app_dir,
    int port, std::string_view shop_head_name,
    platform::card::CardTiming timing) {
  return std::make_unique<ThreadRead>(
      reader, common::RfMemberReadJob(app_dir, port, shop_head_name), timing);
}

std::unique_ptr<RfCardRead> FailedRfCardRead(std::string status) {
  return std::make_unique<EndedRead>(std::move(status));
}

}  // namespace backoffice::summary
