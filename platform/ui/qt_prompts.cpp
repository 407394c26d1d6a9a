/*
 * QtPrompts answers the Prompts calls with modal Qt dialogs placed over parent_, each built on the
 * stack, run with exec() and turned into a Prompts result; NewPromptsForDisplay picks it or
 * HeadlessPrompts by DisplayAvailable().
 */
#include "platform/ui/qt_prompts.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QString>
#include <utility>

#include "platform/ui/display.h"

namespace platform::ui {
namespace {

QString ToQString(std::string_view text) {
  // The explicit length converts exactly the view's bytes, so a view without a terminating null
  // still converts correctly.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void QtPrompts::ShowInfo(std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text),
                  QMessageBox::Ok, parent_);
  box.exec();
}

prompt::Answer QtPrompts::Ask(std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  // No is the escape button, so Esc or closing the window also returns No from exec(); anything
  // but Yes maps to kNo.
  return box.exec() == QMessageBox::Yes ? prompt::Answer::kYes
                                        : prompt::Answer::kNo;
}

std::optional<std::string> QtPrompts::Input(std::string_view caption,
                                            std::string_view prompt,
                                            std::string_view default_text) {
  QInputDialog dialog(parent_);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(ToQString(caption));
  dialog.setLabelText(ToQString(prompt));
  dialog.setTextValue(ToQString(default_text));
  // Cancel, Esc or closing gives nullopt; OK on an empty field gives an empty string, not nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

std::unique_ptr<prompt::Prompts> NewPromptsForDisplay(QWidget* parent,
                                                      prompt::PromptSink log) {
  if (DisplayAvailable()) return std::make_unique<QtPrompts>(parent);
  // The sink is moved only here; in the Qt branch `log` is dropped unused.
  return std::make_unique<prompt::HeadlessPrompts>(std::move(log));
}

}  // namespace platform::ui
