// qv_screens OUT_DIR: opens every form of the suite on Qt's offscreen
// platform, on a fresh demo restaurant with one open bill, in its main
// states, and writes OUT_DIR/<FormName>-<state>.png for each. Then reads
// every picture back: exit 1 when one is missing or blank (a single
// colour), 2 for a wrong call.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/screens.h"
#include "platform/proc/command_line.h"

namespace {

const platform::proc::ProgramHelp kHelp{
    .name = "qv_screens",
    .usage =
        "usage: qv_screens OUT_DIR\n"
        "       qv_screens --help | -h | --version | -V\n"
        "\n"
        "Opens every form of the suite on Qt's offscreen platform, on a fresh\n"
        "demo restaurant with one open bill, in its main states, and writes\n"
        "OUT_DIR/<FormName>-<state>.png for each (OUT_DIR is made when it is\n"
        "missing). Exit status: 0 when every picture was drawn, 1 when one is\n"
        "missing or blank, 2 for a wrong command line.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (const auto status =
          platform::proc::AnswerHelpOrVersion(kHelp, argc, argv)) {
    return *status;
  }
  if (argc != 2) {
    return platform::proc::RefuseCommandLine(
        kHelp.name, argc < 2 ? "OUT_DIR is missing" : "one OUT_DIR only");
  }
  if (argv[1][0] == '-') {
    return platform::proc::RefuseCommandLine(
        kHelp.name, std::string("unknown option ") + argv[1]);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  // Every group of forms, in the order the pictures are listed.
  const screens::ScreenGroup groups[] = {
      screens::CompanionScreens,
      screens::CheckoutScreens,
      screens::PayScreens,
      screens::GatewayScreens,
      screens::BackendScreens,
      screens::SummaryScreens,
      screens::MenuBoardScreens,
  };
  try {
    // Absolute: the gateway's main form makes its program folder the
    // current one, as the gateway does at its start.
    const std::filesystem::path out_dir = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(out_dir);
    screens::DemoSite site;
    screens::Shots shots(out_dir);
    for (const screens::ScreenGroup group : groups) group(site, shots);
    return shots.AllDrawn() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "qv_screens: " << error.what() << "\n";
    return 1;
  }
}
