#pragma once
// Finds captions that do not fit their controls: a label, button, check box
// or group title narrower than its text, a wrapped label with a word wider
// than itself, two labels running into each other, a label showing a literal
// access-key "&", or a control that runs off its window.
#include <QStringList>
#include <QWidget>

namespace orv::tools {

enum class Controls {
  Named,  // the program's own controls: named, and not Qt's inner "qt_" parts
  All,    // every control shown, for the boxes and dialogs Qt builds itself
};

QStringList FindCutCaptions(const QWidget& window, Controls controls = Controls::Named);

}  // namespace orv::tools
