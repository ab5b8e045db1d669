#pragma once
// The wait window of long operations: one centred line, no buttons, and no
// way for the operator to close it; the operation that shows it hides it.
#include <QWidget>

#include "ui_statform.h"

namespace orv::ui {

class TStatusForm : public QWidget, public Ui::TStatusForm {
 public:
  // Takes the main window's caption as it is at this moment.
  explicit TStatusForm(QWidget& mainWindow);

  // Sets the line, shows the window without making it modal and draws it at
  // once: the caller blocks the event loop in its waits right after.
  void ShowStatus(const QString& text);
  void SetStatusText(const QString& text);
  void HideStatus();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace orv::ui
