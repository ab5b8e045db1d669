#pragma once
// The message-box styles the program asks with, as the Win32 style bits they
// are written in (MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 292), and the
// answers it tests. Qt-free, so that the load sequences can ask through any
// front end and tests can script the answers.
#include <optional>

namespace orv {

namespace message_flags {
inline constexpr unsigned kOk = 0x0000;
inline constexpr unsigned kOkCancel = 0x0001;
inline constexpr unsigned kYesNoCancel = 0x0003;
inline constexpr unsigned kYesNo = 0x0004;
inline constexpr unsigned kIconError = 0x0010;
inline constexpr unsigned kIconQuestion = 0x0020;
inline constexpr unsigned kIconWarning = 0x0030;
inline constexpr unsigned kIconInformation = 0x0040;
inline constexpr unsigned kDefaultButton2 = 0x0100;
inline constexpr unsigned kDefaultButton3 = 0x0200;

// The combinations in use.
inline constexpr unsigned kError = kOk | kIconError;                                         // 16
inline constexpr unsigned kWarning = kOk | kIconWarning;                                     // 48
inline constexpr unsigned kInformation = kOk | kIconInformation;                             // 64
inline constexpr unsigned kAskYesNo = kYesNo | kIconQuestion | kDefaultButton2;              // 292
inline constexpr unsigned kWarnYesNo = kYesNo | kIconWarning | kDefaultButton2;              // 308
inline constexpr unsigned kOkOrCancel = kOkCancel | kIconInformation | kDefaultButton2;      // 321
inline constexpr unsigned kAskYesNoCancel = kYesNoCancel | kIconQuestion | kDefaultButton3;  // 547
}  // namespace message_flags

// The values are the Win32 dialog results, so code written against them
// reads the same on both sides.
enum class Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Error, Question, Warning, Information };

struct MessageStyle {
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  Answer defaultAnswer = Answer::Ok;

  friend constexpr bool operator==(const MessageStyle&, const MessageStyle&) = default;
};

// The buttons of a style, in the order they stand in the box.
constexpr int ButtonCount(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return 1;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNo:
      return 2;
    case MessageButtons::YesNoCancel:
      return 3;
  }
  return 1;
}

constexpr Answer ButtonAnswer(MessageButtons buttons, int index) {
  switch (buttons) {
    case MessageButtons::Ok:
      return Answer::Ok;
    case MessageButtons::OkCancel:
      return index == 0 ? Answer::Ok : Answer::Cancel;
    case MessageButtons::YesNo:
      return index == 0 ? Answer::Yes : Answer::No;
    case MessageButtons::YesNoCancel:
      return index == 0 ? Answer::Yes : index == 1 ? Answer::No : Answer::Cancel;
  }
  return Answer::Ok;
}

// Decodes a style value; nothing for button sets, icons or default buttons the
// program never uses (abort/retry/ignore, a fourth default, stray bits), so a
// mistyped value is caught instead of shown as something else.
constexpr std::optional<MessageStyle> DecodeMessageFlags(unsigned flags) {
  using namespace message_flags;
  MessageStyle style;
  switch (flags & 0x000Fu) {
    case kOk:
      style.buttons = MessageButtons::Ok;
      break;
    case kOkCancel:
      style.buttons = MessageButtons::OkCancel;
      break;
    case kYesNoCancel:
      style.buttons = MessageButtons::YesNoCancel;
      break;
    case kYesNo:
      style.buttons = MessageButtons::YesNo;
      break;
    default:
      return std::nullopt;
  }
  switch (flags & 0x00F0u) {
    case 0:
      style.icon = MessageIcon::None;
      break;
    case kIconError:
      style.icon = MessageIcon::Error;
      break;
    case kIconQuestion:
      style.icon = MessageIcon::Question;
      break;
    case kIconWarning:
      style.icon = MessageIcon::Warning;
      break;
    case kIconInformation:
      style.icon = MessageIcon::Information;
      break;
    default:
      return std::nullopt;
  }
  int defaultIndex = 0;
  switch (flags & 0x0F00u) {
    case 0:
      defaultIndex = 0;
      break;
    case kDefaultButton2:
      defaultIndex = 1;
      break;
    case kDefaultButton3:
      defaultIndex = 2;
      break;
    default:
      return std::nullopt;
  }
  if ((flags & ~0x0FFFu) != 0 || defaultIndex >= ButtonCount(style.buttons)) return std::nullopt;
  style.defaultAnswer = ButtonAnswer(style.buttons, defaultIndex);
  return style;
}

}  // namespace orv
