#pragma once
// Late binding: objects answer methods and properties by name, compared
// without regard to case, with arguments passed by reference.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace kv {

using Args = std::vector<Variant>;

// A member the object does not have, or a call it refuses.
class DispatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Dispatch : public std::enable_shared_from_this<Dispatch> {
 public:
  virtual ~Dispatch() = default;
  // Name used in error texts ("TALUS01S.Class1").
  virtual std::string className() const = 0;
  // Calls a method; arguments may be changed by the callee (by reference).
  virtual Variant invoke(std::string_view name, Args& args) = 0;
  virtual Variant getProperty(std::string_view name) = 0;
  virtual void setProperty(std::string_view name, const Variant& value) = 0;
  virtual bool hasMember(std::string_view name) const = 0;

  // Convenience for calls whose arguments are passed by value.
  Variant call(std::string_view name, Args args = {}) { return invoke(name, args); }
};

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

bool sameText(std::string_view a, std::string_view b);

// A Dispatch whose members are registered as callables.
class DispatchObject : public Dispatch {
 public:
  using Method = std::function<Variant(Args&)>;
  using Getter = std::function<Variant()>;
  using Setter = std::function<void(const Variant&)>;

  explicit DispatchObject(std::string className) : className_(std::move(className)) {}

  std::string className() const override { return className_; }
  Variant invoke(std::string_view name, Args& args) override;
  Variant getProperty(std::string_view name) override;
  void setProperty(std::string_view name, const Variant& value) override;
  bool hasMember(std::string_view name) const override;

  void addMethod(std::string name, Method m);
  void addProperty(std::string name, Getter get, Setter set = nullptr);

 protected:
  [[noreturn]] void missing(std::string_view member) const;

 private:
  std::string className_;
  std::map<std::string, Method, CaseInsensitiveLess> methods_;
  struct Prop {
    Getter get;
    Setter set;
  };
  std::map<std::string, Prop, CaseInsensitiveLess> props_;
};

// Calls a method of the object held by a variant, with a clear error when the
// variant holds no object.
Variant lateCall(const Variant& object, std::string_view method, Args& args);
Variant lateCall(const Variant& object, std::string_view method, Args&& args = {});

}  // namespace kv
