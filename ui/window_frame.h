#pragma once
// The frames the program's windows use: a fixed client area, centred on the
// screen, no maximise and no resizing.
#include <QSize>
#include <QWidget>

namespace orv::ui {

enum class FrameButtons { SystemMenu, SystemMenuAndMinimise, None };

// Fixes the client area, sets the frame's buttons and centres the window on
// the screen it will open on.
void SetFixedFrame(QWidget& window, QSize clientArea, FrameButtons buttons);

void CentreOnScreen(QWidget& window);

}  // namespace orv::ui
