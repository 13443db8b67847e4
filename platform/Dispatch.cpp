#include "platform/Dispatch.h"

#include <algorithm>

namespace kv {

namespace {

// Names are compared by folding ASCII letters only: the locale's tolower is
// a library call per character (on every member and field look-up), and in
// the locales this system runs in it changes no other byte either.
inline unsigned char foldAscii(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = foldAscii(a[i]), y = foldAscii(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  return true;
}

void DispatchObject::missing(std::string_view member) const {
  throw DispatchError("Method '" + std::string(member) + "' not supported by automation object '" +
                      className_ + "'");
}

Variant DispatchObject::invoke(std::string_view name, Args& args) {
  auto it = methods_.find(name);
  if (it != methods_.end()) return it->second(args);
  // A property read with no arguments may be called like a method.
  auto p = props_.find(name);
  if (p != props_.end() && args.empty() && p->second.get) return p->second.get();
  missing(name);
}

Variant DispatchObject::getProperty(std::string_view name) {
  auto p = props_.find(name);
  if (p != props_.end() && p->second.get) return p->second.get();
  auto it = methods_.find(name);
  if (it != methods_.end()) {
    Args none;
    return it->second(none);
  }
  missing(name);
}

void DispatchObject::setProperty(std::string_view name, const Variant& value) {
  auto p = props_.find(name);
  if (p == props_.end() || !p->second.set) missing(name);
  p->second.set(value);
}

bool DispatchObject::hasMember(std::string_view name) const {
  return methods_.count(name) || props_.count(name);
}

void DispatchObject::addMethod(std::string name, Method m) {
  methods_[std::move(name)] = std::move(m);
}

void DispatchObject::addProperty(std::string name, Getter get, Setter set) {
  props_[std::move(name)] = Prop{std::move(get), std::move(set)};
}

Variant lateCall(const Variant& object, std::string_view method, Args& args) {
  if (!object.isObject() || !object.toObject())
    throw DispatchError("Cannot call '" + std::string(method) + "': variant of type (" +
                        varTypeName(object.type()) + ") holds no automation object");
  return object.toObject()->invoke(method, args);
}

Variant lateCall(const Variant& object, std::string_view method, Args&& args) {
  return lateCall(object, method, args);
}

}  // namespace kv
