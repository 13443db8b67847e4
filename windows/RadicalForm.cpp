#include "windows/RadicalForm.h"

#include <QCloseEvent>
#include <cctype>

namespace kv {

TfrmRadical::TfrmRadical(QWidget* parent)
    : QWidget(parent, Qt::Window), brokers_(std::make_unique<TBrokers>(this)) {
  setObjectName("frmRadical");
}

TfrmRadical::~TfrmRadical() {
  destroying_ = true;
  if (OnDestroy) OnDestroy(this);
}

std::string TfrmRadical::ProgramCodeOf(const std::string& path) {
  std::string name = path;
  auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  auto dot = name.find('.');
  std::string stem = name.substr(0, dot);
  auto lastDigit = stem.find_last_of("0123456789");
  if (lastDigit != std::string::npos) stem = stem.substr(0, lastDigit + 1);
  for (auto& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stem;
}

// Only a window that exists natively has a handle; asking for one would
// create it.
std::intptr_t TfrmRadical::WindowHandle() const {
  return testAttribute(Qt::WA_WState_Created) ? static_cast<std::intptr_t>(winId()) : 0;
}

std::string TfrmRadical::ProgramCode() const { return ProgramCodeOf(moduleFilePath_); }

bool TfrmRadical::OpenWithHostParams(const Variant& params) {
  auto element = [&](int i) -> Variant {
    if (!params.isArray() || params.dimCount() != 1) return {};
    if (i < params.lowBound() || i > params.highBound()) return {};
    return params[i];
  };
  auto text = [&](int i) {
    Variant v = element(i);
    return v.isArray() || v.isObject() ? std::string() : v.toString();
  };
  Brokers().UserID = text(0);
  Brokers().CompanyID = text(1);
  Brokers().DBAccount = text(2);
  Brokers().ProgramCode = ProgramCode();
  productId_ = Brokers().HostProductID();
  // The broker's service objects and the system parameters.
  Brokers().ConnectServices();
  Brokers().LoadSystemInfo();
  HostWindowHandle = element(3).toIntDef(0);
  ExtraHostValue = element(4);
  return true;
}

void TfrmRadical::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (OnShow) OnShow(this);
}

void TfrmRadical::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (OnHide && !destroying_) OnHide(this);
}

void TfrmRadical::closeEvent(QCloseEvent* e) {
  CloseAction action = DefaultCloseAction;
  if (OnClose) OnClose(this, action);
  switch (action) {
    case CloseAction::None:
      e->ignore();
      return;
    case CloseAction::Minimize:
      e->ignore();
      showMinimized();
      return;
    case CloseAction::Free:
      e->accept();
      deleteLater();
      return;
    case CloseAction::Hide:
      e->accept();
      return;
  }
}

}  // namespace kv
