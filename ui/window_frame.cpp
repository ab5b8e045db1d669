#include "ui/window_frame.h"

#include <QGuiApplication>
#include <QScreen>

namespace orv::ui {

void SetFixedFrame(QWidget& window, QSize clientArea, FrameButtons buttons) {
  Qt::WindowFlags flags = (window.windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
  switch (buttons) {
    case FrameButtons::SystemMenuAndMinimise:
      flags |= Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
      break;
    case FrameButtons::SystemMenu:
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      break;
    case FrameButtons::None:
      break;
  }
  window.setWindowFlags(flags);
  window.setFixedSize(clientArea);
}

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

}  // namespace orv::ui
