#include <gtest/gtest.h>

#include "qm_service_hub/ServiceHub.h"

namespace {

TEST(ServiceHubTest, PairedRoomQueryIsAnsweredByTheRegisteredService) {
  qm_service_hub::IServiceHubKit* kit = qm_service_hub::GetServiceHubKit();
  ASSERT_NE(kit, nullptr);
  qm_service_hub::IServiceHub* hub = kit->GetHub();
  ASSERT_NE(hub, nullptr);
  EXPECT_FALSE(hub->IsServiceAvailable("qy-service"));
  qm_service_hub::ServiceReply none = hub->SendRequest("qy-service", "is-paired", "", "", Json::Value());
  EXPECT_NE(none.result, 0);
  EXPECT_TRUE(none.json.isNull());

  std::string seen;
  qm_service_hub::RegisterService("qy-service", [&](const std::string& request, const std::string& a1,
                                                    const std::string& a2, const Json::Value& params) {
    seen = request + "|" + a1 + "|" + a2 + "|" + (params.isNull() ? "null" : "value");
    qm_service_hub::ServiceReply r;
    if (request == "is-paired") {
      r.result = 0;
      r.json["isPaired"] = true;
    }
    return r;
  });
  EXPECT_TRUE(hub->IsServiceAvailable("qy-service"));
  qm_service_hub::ServiceReply reply = hub->SendRequest("qy-service", "is-paired", "", "", Json::Value());
  EXPECT_EQ(reply.result, 0);
  ASSERT_TRUE(reply.json.isMember("isPaired"));
  EXPECT_TRUE(reply.json["isPaired"].asBool());
  EXPECT_EQ(seen, "is-paired|||null");
  EXPECT_NE(hub->SendRequest("qy-service", "other", "", "", Json::Value()).result, 0);

  qm_service_hub::UnregisterService("qy-service");
  EXPECT_FALSE(hub->IsServiceAvailable("qy-service"));
  qm_service_hub::SetServiceHubAvailableForTesting(false);
  EXPECT_EQ(qm_service_hub::GetServiceHubKit(), nullptr);
  qm_service_hub::SetServiceHubAvailableForTesting(true);
}

}  // namespace
