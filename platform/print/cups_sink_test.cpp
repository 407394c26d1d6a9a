/*
 * Drives SendToSink with a CUPS sink against a FakeCupsServer on loopback. It checks that the
 * queue gets a raw job with its title and bytes unchanged, that an unknown queue reports not
 * connected and creates no job, and that a refused document leaves the job cancelled rather than
 * complete.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/print/cups_server_fake.h"
#include "platform/print/print_sink.h"

namespace platform::print {
namespace {

TEST(CupsSinkTest, QueueReceivesTheExactBytesAsARawJob) {
  FakeCupsServer server({"pxqt"});
  // The explicit length keeps the bytes after the embedded zero.
  const std::string receipt = std::string("\x1b@\xd0\xa1\0\r\n\x1dV\x01", 10);
  const PrintSink sink{SinkKind::kCups, "pxqt", "127.0.0.1", server.port()};

  const SinkResult result = SendToSink(sink, "lmra bill cash", receipt);
  ASSERT_EQ(result.status, SinkStatus::kSent) << result.detail;

  // Waits until the job has ended, so its bytes are recorded before they are compared.
  const std::vector<FakeCupsServer::Job> jobs = server.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].resource, "/printers/pxqt");
  EXPECT_EQ(jobs[0].name, "lmra bill cash");
  EXPECT_EQ(jobs[0].format, "application/vnd.cups-raw");
  EXPECT_EQ(jobs[0].bytes, receipt);
}

TEST(CupsSinkTest, UnknownQueueIsNotConnected) {
  FakeCupsServer server({"pxqt"});
  const PrintSink sink{SinkKind::kCups, "kitchen", "127.0.0.1", server.port()};
  const SinkResult result = SendToSink(sink, "lmra bill cash", "x");
  EXPECT_EQ(result.status, SinkStatus::kNotConnected);
  EXPECT_NE(result.detail.find("kitchen"), std::string::npos);
  // With a count of 0 this returns at once, showing that Create-Job recorded nothing.
  EXPECT_TRUE(server.WaitForJobs(0).empty());
}

TEST(CupsSinkTest, QueueThatFailsTheDocumentIsAFailedJobAndCancelled) {
  FakeCupsServer server({"pxqt"}, /*refuse_documents=*/true);
  const PrintSink sink{SinkKind::kCups, "pxqt", "127.0.0.1", server.port()};
  const SinkResult result = SendToSink(sink, "lmra bill cash", "receipt");
  EXPECT_EQ(result.status, SinkStatus::kFailed);
  // The job ends through the sink's Cancel-Job after the refused Send-Document.
  const std::vector<FakeCupsServer::Job> jobs = server.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].cancelled);
  EXPECT_FALSE(jobs[0].complete);
}

}  // namespace
}  // namespace platform::print
