/*
 * Tests the parameter builder on plain, single, empty and forbidden values, then the library call
 * before and after a fake library is copied into the program folder.
 */
#include "gateway/pay/cloud_pay.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gateway/pay/pay_settings.h"
#include "gateway/pay/pay_test_fixture.h"
#include "tests/build_tree.h"

namespace gateway::pay {
namespace {

TEST(CloudPayParamsTest, NoValueAddsAParameter) {
  EXPECT_EQ(CloudPayParams({{"no", "C100"}, {"type", "1"}}), "no=C100&type=1");
  EXPECT_EQ(CloudPayParams({{"payid", "P1"}}), "payid=P1");
  EXPECT_EQ(CloudPayParams({{"no", "C1&bn=9"}, {"type", "1"}}), std::nullopt);
  EXPECT_EQ(CloudPayParams({{"no", "C1"}, {"op", "a=b"}}), std::nullopt);
  // An empty value still gives its name and "=", since only "&" and "=" refuse.
  EXPECT_EQ(CloudPayParams({{"no", ""}}), "no=");
}

TEST(CallCloudPayTest, CallsTheLibraryWithTheStoresCredentials) {
  testing::PayFixture fixture;
  fixture.Set("IWSTOREUID", "M100");
  fixture.Set("IWAPPKEY", "key78");
  const PaySettings settings = ReadPaySettings(fixture.ini_path());
  // No library is in the folder yet, so the call answers empty.
  EXPECT_EQ(CallCloudPay(settings, "co_check", "no=C1&type=1"), "");  // none
  // The fake's answer, as asserted below, echoes the store id and key joined by "/", the method
  // and the parameters, which shows they reach the library in that order.
  std::filesystem::copy_file(QV_CP_API_FAKE,
                             fixture.app_dir_.path() / "libCpApi.so");
  const auto answer = nlohmann::json::parse(
      CallCloudPay(settings, "cash_cancel_pay", "payid=P1"));
  EXPECT_EQ(answer["init"], "M100/key78");
  EXPECT_EQ(answer["method"], "cash_cancel_pay");
  EXPECT_EQ(answer["params"], "payid=P1");
}

}  // namespace
}  // namespace gateway::pay
