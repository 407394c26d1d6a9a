// ScreenSession: a QApplication for one dialog of a library called by a
// host program: the host's own, or one made for the call when the host has
// none. Only the views and the library exports include it. The thread of
// the call.
#pragma once

class QApplication;

namespace platform::ui {

class ScreenSession {
 public:
  // Which host application a dialog may use.
  enum class Host {
    kRealScreen,   // only one on a real screen (not "offscreen")
    kAnyPlatform,  // any, a headless one too (a host that drives the dialog
                   // itself, as a test does)
  };

  // With no host application, one is made on the main thread when the
  // environment names a display, and removed again with this object (the
  // library may be unloaded after the call). Qt's own libraries stay loaded
  // for the rest of the process once a library using this was loaded: they
  // cannot be unloaded and loaded again safely.
  explicit ScreenSession(Host host = Host::kRealScreen);
  ~ScreenSession();
  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;

  // False when no application could be had by the rule (the display named
  // cannot be reached, a headless host under kRealScreen, not the main
  // thread): the dialog is then not shown.
  bool ready() const { return ready_; }

 private:
  QApplication* own_application_ = nullptr;
  bool ready_ = false;
};

}  // namespace platform::ui
