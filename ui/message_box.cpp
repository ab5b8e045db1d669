#include "ui/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace orv::ui {

namespace {

QMessageBox::StandardButton StandardButton(Answer answer) {
  switch (answer) {
    case Answer::Ok:
      return QMessageBox::Ok;
    case Answer::Cancel:
      return QMessageBox::Cancel;
    case Answer::Yes:
      return QMessageBox::Yes;
    case Answer::No:
      return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None:
      return QMessageBox::NoIcon;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Information:
      return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

MessageStyle StyleOf(unsigned flags) {
  return DecodeMessageFlags(flags).value_or(
      MessageStyle{MessageButtons::Ok, MessageIcon::Error, Answer::Ok});
}

}  // namespace

MessageBoxService::MessageBoxService(QString caption) : caption_(std::move(caption)) {}

QMessageBox* MessageBoxService::Build(QWidget* parent, const QString& text, unsigned flags,
                                      const QString& caption) const {
  const MessageStyle style = StyleOf(flags);
  auto* box = new QMessageBox(parent);
  box->setWindowTitle(caption.isEmpty() ? caption_ : caption);
  box->setText(text);
  box->setIcon(BoxIcon(style.icon));
  const int count = ButtonCount(style.buttons);
  for (int i = 0; i < count; ++i) {
    const Answer answer = ButtonAnswer(style.buttons, i);
    QPushButton* button = box->addButton(StandardButton(answer));
    if (answer == style.defaultAnswer) box->setDefaultButton(button);
  }
  // Escape or the frame's close button give Cancel where there is one and
  // otherwise the safe default; Qt would otherwise pick one by role.
  const bool hasCancel =
      style.buttons == MessageButtons::OkCancel || style.buttons == MessageButtons::YesNoCancel;
  box->setEscapeButton(
      box->button(StandardButton(hasCancel ? Answer::Cancel : style.defaultAnswer)));
  return box;
}

Answer MessageBoxService::Show(QWidget* parent, const QString& text, unsigned flags) {
  return Show(parent, text, flags, caption_);
}

Answer MessageBoxService::Show(QWidget* parent, const QString& text, unsigned flags,
                               const QString& caption) {
  if (history_.size() == kHistoryKept) history_.pop_front();
  history_.push_back({text, flags, caption});
  if (script_) return script_(history_.back());

  QMessageBox* box = Build(parent, text, flags, caption);
  box->exec();
  QAbstractButton* clicked = box->clickedButton();
  Answer answer = StyleOf(flags).defaultAnswer;
  if (clicked != nullptr) {
    switch (box->standardButton(clicked)) {
      case QMessageBox::Ok:
        answer = Answer::Ok;
        break;
      case QMessageBox::Cancel:
        answer = Answer::Cancel;
        break;
      case QMessageBox::Yes:
        answer = Answer::Yes;
        break;
      case QMessageBox::No:
        answer = Answer::No;
        break;
      default:
        break;
    }
  }
  delete box;
  return answer;
}

}  // namespace orv::ui
