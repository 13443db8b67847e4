#include "windows/RadicalForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <cctype>

#include "widgets/LookUpRequest.h"

namespace kv {

TfrmRadical::TfrmRadical(QWidget* parent)
    : QWidget(parent, Qt::Window), brokers_(std::make_unique<TBrokers>(this)) {
  setObjectName("frmRadical");
  if (qApp) qApp->installEventFilter(this);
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

namespace {

QAbstractItemView* gridOf(QWidget* w) { return qobject_cast<QAbstractItemView*>(w); }

// A grid itself, not an editor inside one.
bool isGrid(QWidget* control) { return gridOf(control) != nullptr; }

bool inGrid(QWidget* control) {
  return control && (isGrid(control) || isGrid(control->parentWidget()) ||
                     (control->parentWidget() && isGrid(control->parentWidget()->parentWidget())));
}

void focusGrid(QWidget* control) {
  if (isGrid(control) && control->isEnabled() && control->isVisible() &&
      control->focusPolicy() != Qt::NoFocus)
    control->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void TfrmRadical::DoF2(int&, QWidget* control) { focusGrid(control); }
void TfrmRadical::DoF3(int&, QWidget* control) { focusGrid(control); }
void TfrmRadical::DoF4(int&, QWidget* control) { focusGrid(control); }
void TfrmRadical::DoF11(int&, QWidget* control) { focusGrid(control); }

bool TfrmRadical::event(QEvent* e) {
  if (e->type() == LookUpRequestEvent::eventType()) {
    int key = 113;
    DoF2(key, static_cast<LookUpRequestEvent*>(e)->control());
    return true;
  }
  return QWidget::event(e);
}

bool TfrmRadical::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (w->window() != this || w != QApplication::focusWidget()) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  int key = 0;
  switch (k->key()) {
    case Qt::Key_F2:
      key = 113;
      DoF2(key, w);
      return key == 0;
    case Qt::Key_F3:
      key = 114;
      DoF3(key, w);
      return key == 0;
    case Qt::Key_F4:
      key = 115;
      DoF4(key, w);
      return key == 0;
    case Qt::Key_F11:
      key = 122;
      DoF11(key, w);
      return key == 0;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (inGrid(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w))
        return false;
      focusNextChild();
      return true;
    default:
      return false;
  }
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
