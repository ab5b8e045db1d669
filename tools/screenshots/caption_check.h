#pragma once
// Finds captions that do not fit their controls: a label, button, check box
// or group title narrower than its text, or a control that runs off its
// window.
#include <QStringList>
#include <QWidget>

namespace orv::tools {

QStringList FindCutCaptions(const QWidget& window);

}  // namespace orv::tools
