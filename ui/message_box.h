#pragma once
// The one modal message box of the program: a text, the Win32 style value it
// was asked with, and the answer. Captioned with the application title.
#include <QString>
#include <deque>
#include <functional>

#include "core/message_flags.h"

class QMessageBox;
class QWidget;

namespace orv::ui {

struct ShownMessage {
  QString text;
  unsigned flags = 0;
  QString caption;
};

class MessageBoxService {
 public:
  // Answers in place of the operator; the message is recorded, never shown.
  using AnswerScript = std::function<Answer(const ShownMessage&)>;

  explicit MessageBoxService(QString caption);

  const QString& Caption() const { return caption_; }

  // Shows the box modally over parent and returns the operator's answer.
  // A style value the program does not use is shown as a plain OK box with
  // an error icon rather than dropped, so the text still reaches the operator.
  Answer Show(QWidget* parent, const QString& text, unsigned flags);
  // The same under a caption of its own (the system's "GetLastError" box).
  Answer Show(QWidget* parent, const QString& text, unsigned flags, const QString& caption);

  void SetAnswerScript(AnswerScript script) { script_ = std::move(script); }
  // The last messages shown, scripted or not, oldest first; a program that
  // runs for weeks keeps only the last kHistoryKept.
  static constexpr std::size_t kHistoryKept = 64;
  const std::deque<ShownMessage>& History() const { return history_; }

  // The box a style value gives, not yet shown; the screenshots use it.
  QMessageBox* Build(QWidget* parent, const QString& text, unsigned flags,
                     const QString& caption = {}) const;

 private:
  QString caption_;
  AnswerScript script_;
  std::deque<ShownMessage> history_;
};

}  // namespace orv::ui
