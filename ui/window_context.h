#pragma once
// What every window of the program reaches: the texts, the message box and
// the application title.
#include <QString>

#include "core/language_library.h"
#include "ui/message_box.h"

namespace orv::ui {

inline const QString kApplicationTitle = QStringLiteral("Orvena Loader");

struct WindowContext {
  const LanguageLibrary& library;
  MessageBoxService& messages;
};

}  // namespace orv::ui
