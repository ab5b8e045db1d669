#pragma once
// The advice window: seven pieces of advice, each followed by a blank line.
#include <QDialog>

#include "ui/window_context.h"
#include "ui_advhelp.h"

namespace orv::ui {

class TMainAdviceAndHelp : public QDialog, public Ui::TMainAdviceAndHelp {
 public:
  explicit TMainAdviceAndHelp(const WindowContext& context, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate(const WindowContext& context);
};

}  // namespace orv::ui
