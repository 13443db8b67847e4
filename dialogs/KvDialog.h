#pragma once
// TfrmKvDialog: the base of the framework's modal dialogs. It takes from its
// owner window the broker, the date style and the code converter, converts
// its own texts for the user's script, gives F2 / F3 / F4 to the focused
// control, moves on with Enter outside memos and grids, and offers the date
// picker, look-ups and validations the dialogs share.
//
// The owner is described by TKvDialogContext, not by a window class, so the
// document windows can use the dialogs without the dialogs knowing them.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "platform/Variant.h"

class QLineEdit;

namespace kv {

class TBrokers;
class TCodeConverter;

// What a dialog takes from the window that opens it.
struct TKvDialogContext {
  TBrokers* Broker = nullptr;
  TCodeConverter* Converter = nullptr;
  int DateMode = 1;                 // 1..5
  std::string DateSeparator = "/";  // may be empty
  QString Caption;                  // the owner window's caption
  // A text of the language packages (package, identifier, default);
  // without one the default is used.
  std::function<std::string(const std::string&, const std::string&, const std::string&)> Translate;
};

class TfrmKvDialog : public QDialog {
  Q_OBJECT

 public:
  TfrmKvDialog(QWidget* owner, TKvDialogContext context);

  TBrokers* Broker() const { return context_.Broker; }
  TCodeConverter* Converter() const { return context_.Converter; }
  int DateMode() const { return context_.DateMode; }
  const std::string& DateSeparator() const { return context_.DateSeparator; }

  // Shows the dialog modally through the dialog service; its result.
  int ShowModal();

  // The blank pattern of a date in the date style ("    /  /  ").
  std::string DateTemplate() const;
  // The date picker for an edit; the chosen date is shown in the edit.
  void PickDate(QLineEdit* edit);
  // A look-up with the first edit's text; the chosen row fills the edits
  // (and labels) in order. True when something was chosen.
  bool LookupInto(const std::vector<QWidget*>& edits, const std::string& table,
                  const std::string& kind, const Variant& params = Variant());
  // Checks the first control's text against the server's check; on success
  // the answer fills the following controls. Severity "E" refuses with
  // message E 000001, "W" asks with W 000004. An empty edit passes.
  bool ValidateInto(const std::vector<QWidget*>& controls, const std::string& table,
                    const std::string& kind, const Variant& params = Variant(),
                    const std::string& severity = "E");

  // A text of the language packages, or its default.
  std::string LangMessage(const std::string& package, const std::string& id,
                          const std::string& def) const {
    return context_.Translate ? context_.Translate(package, id, def) : def;
  }

  // The caption of a control: its own, else that of the label naming it.
  static QString CaptionOf(QWidget* control);

 protected:
  // F2, F3, F4 on the focused control; by default the control handles the
  // key and, when it does, gets the focus.
  virtual void DoF2(QWidget* control);
  virtual void DoF3(QWidget* control);
  virtual void DoF4(QWidget* control);
  // Converts the dialog's texts once its controls exist (the subclass's
  // constructor calls it last).
  void ConvertTexts();

  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void passKey(QWidget* control, int key);
  std::string toDisplay(const std::string& text) const;

  TKvDialogContext context_;
  bool filtering_ = false;
};

}  // namespace kv
