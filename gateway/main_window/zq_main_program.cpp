#include "gateway/main_window/zq_main_program.h"

#include <QApplication>
#include <thread>

#include "platform/ui/display.h"

namespace gateway::main_window {

std::optional<int> RunWithWindow(gateway::server::TfrmZQMain& form,
                                 gateway::data::TMobileMgr& devices, int& argc,
                                 char** argv, ZqMainViewHooks hooks) {
  if (!platform::ui::DisplayAvailable()) return std::nullopt;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8("接口服务"));
  // The window only hides to the tray; the program ends with its model.
  QApplication::setQuitOnLastWindowClosed(false);
  int code = 0;
  std::thread loop([&form, &code] { code = form.Run(); });
  {
    ZqMainView view(form, devices, std::move(hooks));
    view.show();
    QApplication::exec();
  }
  // The application may have been told to end by the desktop.
  form.RequestClose();
  loop.join();
  return code;
}

}  // namespace gateway::main_window
