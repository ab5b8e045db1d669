#pragma once
// The about box: product name, version and copyright, refreshed at every
// showing from the version resource.
#include <QDialog>
#include <functional>

#include "ui/version_link.h"
#include "ui/window_context.h"
#include "ui_about.h"

namespace orv::ui {

class TAboutBox : public QDialog, public Ui::TAboutBox {
 public:
  using VersionReader = std::function<VersionEntries()>;

  TAboutBox(const WindowContext& context, QWidget* parent = nullptr,
            VersionReader readVersion = ReadVersionResource);

  void FormShow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const WindowContext& context_;
  VersionReader readVersion_;
};

}  // namespace orv::ui
