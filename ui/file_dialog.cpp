#include "ui/file_dialog.h"

#include <QFileInfo>

namespace orv::ui {

FirmwareFileDialog::FirmwareFileDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName(QStringLiteral("FileDialog"));
  // The platform's own dialog has no close check to hook.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  setDefaultSuffix(QStringLiteral("BIN"));
}

QString FirmwareFileDialog::FileName() const {
  const QStringList files = selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

void FirmwareFileDialog::accept() {
  const QFileInfo chosen(FileName());
  // Folders are entered and missing files refused by the dialog itself; only
  // an existing file reaches the close check.
  if (!canClose_ || !chosen.isFile()) {
    QFileDialog::accept();
    return;
  }
  bool canClose = false;
  canClose_(*this, canClose);
  if (canClose) QFileDialog::accept();
}

}  // namespace orv::ui
