#include "ui/statform.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "ui/window_frame.h"

namespace orv::ui {

TStatusForm::TStatusForm(QWidget& mainWindow) : QWidget(&mainWindow, Qt::Dialog) {
  setupUi(this);
  setObjectName(QStringLiteral("TStatusForm"));
  SetFixedFrame(*this, {427, 42}, FrameButtons::None);
  setWindowTitle(mainWindow.windowTitle());
}

void TStatusForm::SetStatusText(const QString& text) {
  StatusFormLabel->setText(text);
}

void TStatusForm::ShowStatus(const QString& text) {
  SetStatusText(text);
  if (!isVisible()) {
    show();
    CentreOnScreen(*this);
  }
  repaint();
  StatusFormLabel->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TStatusForm::HideStatus() {
  hide();
}

void TStatusForm::closeEvent(QCloseEvent* event) {
  // Alt+F4 and the window manager's close end here; the window goes only
  // when the operation that showed it hides it.
  event->ignore();
}

}  // namespace orv::ui
