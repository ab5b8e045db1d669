#pragma once
// The firmware file dialog: an open dialog whose close check may keep it
// open, so a file that fails validation is never taken.
#include <QFileDialog>
#include <functional>

namespace orv::ui {

class FirmwareFileDialog : public QFileDialog {
 public:
  // Gets the chosen file name and sets canClose; false keeps the dialog open.
  using CanCloseCheck = std::function<void(FirmwareFileDialog& sender, bool& canClose)>;

  explicit FirmwareFileDialog(QWidget* parent);

  void SetCanCloseCheck(CanCloseCheck check) { canClose_ = std::move(check); }
  // The file the operator chose; empty while none is.
  QString FileName() const;

  void accept() override;

 private:
  CanCloseCheck canClose_;
};

}  // namespace orv::ui
