// Type-erased value carried by a task (its arguments or its result).
//
// A task's context is a std::shared_ptr<AnyValue>; the AnyValue owns exactly
// one holder. The holder reports the mangled run-time type name of what it
// holds, so the receiving side can check the type by name before taking the
// value out (names match across shared objects, pointers to type_info may not).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace QoroTask {

class AnyValue {
 public:
  // Holder flag bits.
  static constexpr uint32_t kHasValue = 1u;  // a value is held
  static constexpr uint32_t kOnHeap = 2u;    // the value lives on the heap
  static constexpr uint32_t kInline = 4u;    // the value lives inside the holder

  class IValueHolder {
   public:
    virtual ~IValueHolder() = default;
    // Writes the held type's mangled name (typeid(T).name()), or "" when
    // nothing is held.
    virtual void TypeName(std::string& out) const = 0;
    // A new holder with a copy of the value (caller owns it).
    virtual IValueHolder* Clone() const = 0;
    virtual bool HasValue() const = 0;
    // Pointer to the held value, or null when there is none.
    virtual void* Get() = 0;
    virtual const void* Get() const = 0;
    virtual uint32_t Flags() const = 0;
  };

  // Holds one T on the heap (flags kHasValue | kOnHeap).
  template <typename T>
  class ValueHolder final : public IValueHolder {
   public:
    ValueHolder() = default;
    explicit ValueHolder(const T& v) : value_(new T(v)) {}
    explicit ValueHolder(T&& v) : value_(new T(std::move(v))) {}
    explicit ValueHolder(std::unique_ptr<T> v) : value_(std::move(v)) {}

    void TypeName(std::string& out) const override {
      if (value_)
        out = typeid(T).name();
      else
        out.clear();
    }
    IValueHolder* Clone() const override {
      return value_ ? new ValueHolder<T>(*value_) : new ValueHolder<T>();
    }
    bool HasValue() const override { return static_cast<bool>(value_); }
    void* Get() override { return value_.get(); }
    const void* Get() const override { return value_.get(); }
    uint32_t Flags() const override { return value_ ? (kHasValue | kOnHeap) : 0u; }

   private:
    std::unique_ptr<T> value_;
  };

  AnyValue() = default;
  // Takes ownership of the holder (may be null).
  explicit AnyValue(IValueHolder* holder) : holder_(holder) {}
  AnyValue(const AnyValue& other) : holder_(other.holder_ ? other.holder_->Clone() : nullptr) {}
  AnyValue(AnyValue&&) noexcept = default;
  AnyValue& operator=(const AnyValue& other) {
    if (this != &other) holder_.reset(other.holder_ ? other.holder_->Clone() : nullptr);
    return *this;
  }
  AnyValue& operator=(AnyValue&&) noexcept = default;

  // Builds a shared AnyValue holding a copy (or moved value) of v.
  template <typename T>
  static std::shared_ptr<AnyValue> Make(T&& v) {
    using D = typename std::decay<T>::type;
    return std::make_shared<AnyValue>(new ValueHolder<D>(std::forward<T>(v)));
  }

  IValueHolder* GetHolder() const { return holder_.get(); }
  bool HasValue() const { return holder_ && holder_->HasValue(); }
  std::string TypeName() const {
    std::string name;
    if (holder_) holder_->TypeName(name);
    return name;
  }

  // The value as T when a value is held and its stored type name equals
  // typeid(T).name(); otherwise null.
  template <typename T>
  T* GetAs() const {
    if (!HasValue()) return nullptr;
    std::string name;
    holder_->TypeName(name);
    if (name.empty() || name != typeid(T).name()) return nullptr;
    return static_cast<T*>(holder_->Get());
  }

 private:
  std::unique_ptr<IValueHolder> holder_;
};

}  // namespace QoroTask
