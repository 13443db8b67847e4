#pragma once
// Published properties by name. Language packages, screen settings and the
// code converter address component properties by the names the system uses
// ("Caption", "Hint", "Items", "Font.Name", "Columns_1.Caption", ...); this
// facade maps those names, compared without case, onto Qt widgets and onto
// non-visual components.
//
// Paths: parts separated by "."; the first part may index a collection
// ("Items_2", "Columns_0"); "Font.X" and "TitleFont.X" reach font members.
// String lists travel as one text with lines separated by "\n". Colours are
// integers $00BBGGRR. Enumerations and sets are set by identifier
// ("csDropDownList", "[fsBold,fsItalic]"), integers with identifiers (colours)
// by identifier or number.
//
// Extending: a handler registered for a class (or a predicate) is asked
// first; it answers PropKind::None for names it leaves to the next handler.
// Non-visual components without Qt properties plug in as a ComponentAdapter.

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Variant.h"

class QFont;

namespace kv {

enum class PropKind {
  None,  // no such property
  Text,
  Integer,  // may carry identifiers (colours)
  Float,
  Bool,
  Enum,        // set by identifier
  Set,         // "[a,b]" of identifiers
  StringList,  // lines, "\n"-joined text
  Font,        // object-valued: Name, Size, Height, Charset, Color, Style
  Collection,  // indexed elements: Items_N, Columns_N
  Object,      // another object-valued property (an element)
};

struct PropertyInfo {
  PropKind kind = PropKind::None;
  std::vector<std::string> identifiers;  // Enum/Set values, Integer identifiers
  explicit operator bool() const { return kind != PropKind::None; }
};

class PropertyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PropertyHandler {
 public:
  virtual ~PropertyHandler() = default;
  // `path` is the full property path. PropKind::None passes the name on.
  virtual PropertyInfo info(QObject* obj, std::string_view path) const = 0;
  virtual Variant get(QObject* obj, std::string_view path) const = 0;
  virtual void set(QObject* obj, std::string_view path, const Variant& value) const = 0;
  // Number of elements of a collection or lines of a string list.
  virtual int count(QObject* obj, std::string_view path) const {
    (void)obj;
    (void)path;
    return 0;
  }
};

// A non-visual component (dataset field, data module part) that publishes
// properties through callables rather than Qt properties.
class ComponentAdapter : public QObject {
 public:
  using Getter = std::function<Variant()>;
  using Setter = std::function<void(const Variant&)>;

  explicit ComponentAdapter(const QString& name = {}, QObject* parent = nullptr);

  void addProperty(std::string name, PropKind kind, Getter get, Setter set = nullptr,
                   std::vector<std::string> identifiers = {});

  struct Prop {
    PropKind kind;
    Getter get;
    Setter set;
    std::vector<std::string> identifiers;
  };
  const Prop* find(std::string_view name) const;

 private:
  std::map<std::string, Prop, CaseInsensitiveLess> props_;
};

class PropertyFacade {
 public:
  static PropertyInfo info(QObject* obj, std::string_view path);
  static bool has(QObject* obj, std::string_view path) { return bool(info(obj, path)); }
  // Raises PropertyError for a missing property or a value it cannot take.
  static Variant get(QObject* obj, std::string_view path);
  static void set(QObject* obj, std::string_view path, const Variant& value);
  static int count(QObject* obj, std::string_view path);

  // String-list helpers.
  static std::vector<std::string> lines(QObject* obj, std::string_view path);
  static void setLines(QObject* obj, std::string_view path, const std::vector<std::string>& lines);

  // Handlers asked before the built-in ones, most recent first.
  static void registerHandler(const char* className, std::shared_ptr<PropertyHandler> handler);
  static void registerHandler(std::function<bool(QObject*)> matches,
                              std::shared_ptr<PropertyHandler> handler);

  // The character set a font was given (134 GB2312, 136 Big5, 1 default);
  // Qt fonts carry none, so it is kept beside the owner.
  static int fontCharset(QObject* obj, std::string_view fontProperty = "Font");
  static void setFontCharset(QObject* obj, std::string_view fontProperty, int charset);

  // Colour identifiers ("clRed", "clWindow") and their values.
  static std::optional<int64_t> colorValue(std::string_view identifier);
};

// The components a window or data module owns, in creation order: every
// named descendant (depth first), leaving out Qt's own internal children.
std::vector<QObject*> ownedComponents(QObject* owner);

// "Items_2" → ("Items", 2); no index → -1. A malformed index gives -2.
std::pair<std::string, int> splitIndexedName(std::string_view part);

// Text of a string list ↔ its lines.
std::vector<std::string> splitLines(std::string_view text);
std::string joinLines(const std::vector<std::string>& lines);

}  // namespace kv
