#pragma once
// TDocumentQuery: the query command of a document window. It owns the
// window's query window (TQBEForm), made when first needed, prepares it
// from the data module after every (re)open, runs it for the query command
// with the system's row
// limit, reruns a stored scheme straight from the query button's menu
// without showing the window, and keeps that menu in step with the list.
//
// The document window only hands the condition and order it gets to its
// own SetCondition.

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace kv {

class TBrokers;
class TCodeConverter;
class TdmBase;
class TQBEForm;

class TDocumentQuery : public QObject {
 public:
  TDocumentQuery(QWidget* window, TdmBase& dm, TBrokers& broker,
                 TCodeConverter* converter = nullptr);
  ~TDocumentQuery() override;

  // The query window, made and prepared on first use.
  TQBEForm& Form();

  // After the data module opened the head data (and after every reopen);
  // a window not made yet is prepared when it is made.
  void Prepare();
  // The query command: the window with the row limit SYS151; on OK the
  // condition, the order and the row limit (also told to a server of SQL
  // type 0). False when the user cancelled.
  bool Query(std::string& where, std::string& order, int& topRows);
  // The refresh command's condition: what the last query computed.
  std::string CurrentCondition();
  std::string OrderText();
  // A stored scheme restored and turned into a condition, without the window.
  bool RunScheme(const std::string& name, std::string& where, std::string& order);
  // Fills menu with one item per stored scheme; choosing one runs it and
  // hands the result to OnRun. The menu follows saves, deletes and renames.
  void BuildConditionMenu(QMenu* menu);
  std::function<void(const std::string& where, const std::string& order)> OnRun;

 private:
  void FillMenu();
  void PrepareForm();
  std::vector<std::string> SchemeNames();

  QWidget* window_;
  TdmBase& dm_;
  TBrokers& broker_;
  TCodeConverter* converter_;
  TQBEForm* form_ = nullptr;
  bool prepareDue_ = false;
  QMenu* menu_ = nullptr;
  int sqlType_ = 0;
};

}  // namespace kv
