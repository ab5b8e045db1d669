#pragma once
// The settings dialog: port, processor, language, loader adapter, the
// read-back after a load and the backup before it. Only
// what the operator changed is written, and only at OK; a change cancelled
// keeps its mark, so the next OK writes what the control shows then.
#include <QButtonGroup>
#include <QDialog>

#include "ui/serial_link.h"
#include "ui/settings_link.h"
#include "ui/window_context.h"
#include "ui_config.h"

namespace orv::ui {

class TConfigure : public QDialog, public Ui::TConfigure {
 public:
  TConfigure(const WindowContext& context, SettingsLink& settings, SerialLink& serial,
             QDialog* configHelp, QWidget* parent = nullptr);

  void SetConfigHelp(QDialog* configHelp) { configHelp_ = configHelp; }

  void FormShow();
  void OKClick();
  void HelpClick();
  void ComPortSelectClick();
  // An entry of the port list picked: its COM number into the spin edit.
  void SystemPortsListSelect(int index);
  void TargetProcessorComboChange();
  void LanguageComboBoxChange();
  void LoaderAdapterRadioGroupClick();
  void VerifyCheckBoxClick();
  void BackupCheckBoxClick();

  int LoaderAdapterItem() const { return adapterGroup_.checkedId(); }
  void SelectLoaderAdapterItem(int item);

  // Change marks.
  bool PortChanged = false;
  bool ProcessorChanged = false;
  bool LanguageChanged = false;
  bool AdapterChanged = false;
  bool VerifyChanged = false;
  bool BackupChanged = false;
  bool FillingControls = false;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FillPortList();
  void ShowPortInList(int portNumber);
  bool Report(const Result<void>& written);

  const WindowContext& context_;
  SettingsLink& settings_;
  SerialLink& serial_;
  QDialog* configHelp_;
  QButtonGroup adapterGroup_;
};

}  // namespace orv::ui
