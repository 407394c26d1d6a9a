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

#include "app/screens.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qv_screens OUT_DIR\n";
    return 2;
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
