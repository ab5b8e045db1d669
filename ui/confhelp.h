#pragma once
// The settings help: what the port list means and why the processor matters.
#include <QDialog>

#include "ui/window_context.h"
#include "ui_confhelp.h"

namespace orv::ui {

class TConfigHelp : public QDialog, public Ui::TConfigHelp {
 public:
  explicit TConfigHelp(const WindowContext& context, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate(const WindowContext& context);
};

}  // namespace orv::ui
