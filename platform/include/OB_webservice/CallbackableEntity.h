#pragma once
// The request framework of the network module: reference-counted entities that
// travel with a request and get called back when its response is in.
//
// An object starts with one reference held by its creator. Release() drops
// one and deletes the object at zero. Copies (Clone) start with a count of 1
// of their own.

#include <atomic>
#include <cstdint>
#include <utility>

#include "Hmx/CStringT.h"

namespace OB_webservice {

class CallbackableEntity {
 public:
  CallbackableEntity() = default;
  // Copies the fields; the copy has its own reference count of 1.
  CallbackableEntity(const CallbackableEntity& other)
      : request_id(other.request_id),
        transport_success(other.transport_success),
        return_code(other.return_code) {}
  CallbackableEntity& operator=(const CallbackableEntity&) = delete;
  virtual ~CallbackableEntity() = default;

  void AddRef() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int GetRefCount() const { return refs_.load(std::memory_order_acquire); }

  // A new object carrying the same fields (and callback), count 1.
  virtual CallbackableEntity* Clone() const = 0;

  // Called by the network module when the response is in, on the response
  // runner: first HandleResponse on the request entity, then HandleCallback on
  // its handler.
  virtual void HandleResponse() {}
  virtual void HandleCallback() {}

  // Set by the network module when a request is accepted.
  Hmx::CStringT<char> request_id;
  // 1 when a complete HTTP response arrived (whatever its status).
  int32_t transport_success = 0;
  // 0 when the request succeeded (transport complete, HTTP status 2xx); else
  // the HTTP status (300..599) or a negative qNet::NetError.
  int32_t return_code = 0;

 private:
  mutable std::atomic<int> refs_{1};
};

// Holds one reference to a CallbackableEntity (or a class derived from it).
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  // Takes a new reference.
  explicit RefPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  // Takes over the creator's reference without adding one.
  static RefPtr Adopt(T* p) {
    RefPtr r;
    r.p_ = p;
    return r;
  }
  RefPtr(const RefPtr& o) : RefPtr(o.p_) {}
  RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  RefPtr& operator=(RefPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~RefPtr() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { RefPtr().swap(*this); }
  void swap(RefPtr& o) noexcept { std::swap(p_, o.p_); }

 private:
  T* p_ = nullptr;
};

}  // namespace OB_webservice
