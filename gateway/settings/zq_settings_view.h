// ZqSettingsView: the gateway's settings dialog on screen ("系统设置"), a
// fixed-size dialog with button tabs over TfrmZQset: the device grid with a
// masked password column and a menu choice, the other settings, the payment
// methods with check boxes, and the ticket templates. Pages built elsewhere
// join as further tabs (AddPage). GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include "gateway/settings/zq_settings_form.h"

class QCheckBox;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;
class QGridLayout;
class QHBoxLayout;

namespace gateway::settings {

class ZqSettingsView final : public QDialog {
 public:
  // `form` has run its FormShow and must outlive the view.
  explicit ZqSettingsView(TfrmZQset& form, QWidget* parent = nullptr);

  // Adds `page` (owned by the view from now on) as a tab after the form's
  // own; OK on it stores what the form stores on any page but 通用云POS.
  void AddPage(QWidget* page, const QString& title);

  // Shows page `index` (0 = 点菜服务网关配置).
  void ShowPage(int index);

 private:
  QWidget* GatewayPage();
  QWidget* OtherPage();
  QWidget* PayCardPage();
  QWidget* CloudPosPage();
  QTableWidget* DeviceGrid();
  QTableWidget* PaymentGrid();
  QWidget* TemplateTabs();
  // A labelled text field of control `name` in row `row` of `grid`.
  void AddEdit(QGridLayout* grid, int row, int column, const QString& label,
               const char* name, int max_length = 0, bool masked = false);
  // "before [field] after" on one line, the short field of control `name`.
  QHBoxLayout* ShortEditRow(const char* before, const char* name,
                            const char* after, int max_length = 0);
  QCheckBox* AddCheck(const QString& text, const char* name);
  void SendPosFunc();
  void Ok();
  void Cancel();
  void PaySettings();

  TfrmZQset& form_;
  QTabWidget* pages_ = nullptr;
  QTableWidget* mobiles_ = nullptr;
  QCheckBox* pos_boxes_[7] = {};
};

}  // namespace gateway::settings
