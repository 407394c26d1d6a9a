// The protocol engine's work on one ordering request, beside the XML library
// alone: the request parsed and dispatched (the gate lines of an order of
// five dishes or of an opened desk built, the order numbers recorded in the
// registry's journal), then the back-end's answer made into the reply. The
// gate exchange itself and the journal's disk sync are left out (order_bench
// and gate_exchange_bench measure them). The floor parses the request and
// serialises a reply of the same shape with pugixml, no more.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/mutex.h"
#include "platform/text/cp936.h"

namespace {

using gateway::protocol::PdaRequest;
using gateway::protocol::TPDAClient;
using platform::text::GbkText;

std::string Root(const char* cmd, const std::string& data) {
  return "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"BENCH\" "
         "cmd=\"" +
         std::string(cmd) + "\" seq=\"1\" dev=\"pda\"><data>" + data +
         "</data></vorlink>";
}

// An order of five dishes with order numbers from `first` on, as order_bench
// sends it.
std::string Order(long long first) {
  const char* dishes[][2] = {{"02101", "份"},
                             {"02102", "份"},
                             {"01101", "份"},
                             {"03101", "份"},
                             {"04101", "瓶"}};
  std::string rows;
  for (const auto& dish : dishes) {
    rows += "<row uid=\"" + std::to_string(first++) + "\" gds=\"" + dish[0] +
            "\" qty=\"1\" tasteid=\"" + (rows.empty() ? "微辣" : "") +
            "\" danw=\"" + dish[1] + "\" price=\"-1\"/>";
  }
  return Root("adddish",
              "<deskid>D01</deskid><rens/><waiterid>0001</waiterid>"
              "<consumeid/><ordernum/><detail>" +
                  rows + "</detail>");
}

const std::string kOpenDesk =
    Root("opendesk",
         "<a>x</a><b><deskid>D01</deskid><rens>4</rens><waiterid>0001</"
         "waiterid></b>");

struct Engine {
  gateway::data::TempAppDir dir;
  gateway::data::TMobileMgr devices{dir.path().string()};
  platform::core::Mutex lock;
  TPDAClient engine{lock, devices, gateway::protocol::PdaClientSettings{}};
  Engine() {
    // A site's settings file, as every site has one.
    std::ofstream(dir.path() / "zqkvr.ini") << "[KESTRIM]\r\nUSERID=0\r\n";
    devices.AddDevice("BENCH", "", "1");
    devices.SaveAll();
    devices.SetJournalSyncCall([](int) { return 0; });
  }
  // One request in, its answer `line2` back, the reply out.
  std::size_t Serve(const std::string& text, const char* line2) {
    PdaRequest request("10.0.0.5");
    const platform::core::MutexLock held(lock);
    if (!engine.ProcessRequest(request, text)) {
      request.FGateReply = {request.FGateRequest.front(),
                            platform::text::ToGbk(line2)};
      engine.ParseGateReply(request);
    }
    return request.GetReplyText().size();
  }
};

void BM_OpenDesk(benchmark::State& state) {
  Engine engine;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.Serve(kOpenDesk, "开台成功!"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenDesk);

void BM_AddDish(benchmark::State& state) {
  Engine engine;
  long long number = 2;
  for (auto _ : state) {
    const std::string text = Order(number);
    number += 5;
    benchmark::DoNotOptimize(engine.Serve(text, "点菜成功!"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddDish);

// The floor: the XML library parses the order and writes a reply of the
// reply's shape.
void BM_XmlAlone(benchmark::State& state) {
  const std::string text = Order(2);
  for (auto _ : state) {
    pugi::xml_document request;
    request.load_buffer(text.data(), text.size());
    pugi::xml_document reply;
    pugi::xml_node data = reply.append_child("vorlink").append_child("data");
    data.append_child("desk").text() =
        request.child("vorlink").child("data").child_value("deskid");
    data.append_child("msg").text() = "teOyy7PJuaYh";
    std::ostringstream out;
    reply.save(out, "", pugi::format_raw);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XmlAlone);

}  // namespace
