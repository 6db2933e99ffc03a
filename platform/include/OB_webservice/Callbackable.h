#pragma once
// Binding the framework's call-backs to the caller's code.
//
//   Callbackable<Protocol, Base>: a request entity (Base, e.g. HttpRequestEntity)
//     whose HandleResponse runs a member of a protocol object with the entity:
//       auto* e = new Callbackable<MyProtocol, HttpRequestEntity>(&protocol, &MyProtocol::ParseResponse);
//     The protocol object is not owned; give the request an owner_key so that
//     no response reaches a protocol that is gone.
//
//   Callbackable2<T>: a handler T (derived from CallbackableEntity) whose
//     HandleCallback runs a function with the handler, its return_code set:
//       auto* h = new Callbackable2<MyHandler>();
//       h->SetCallback([](MyHandler* handler) { ... });

#include <functional>
#include <utility>

#include "OB_webservice/CallbackableEntity.h"

namespace OB_webservice {

template <class Protocol, class Base>
class Callbackable : public Base {
 public:
  using ResponseMember = void (Protocol::*)(Base* entity);

  Callbackable(Protocol* protocol, ResponseMember member) : protocol_(protocol), member_(member) {}
  Callbackable(const Callbackable&) = default;

  Callbackable* Clone() const override { return new Callbackable(*this); }
  void HandleResponse() override {
    if (protocol_ && member_) (protocol_->*member_)(this);
  }
  Protocol* GetProtocol() const { return protocol_; }

 private:
  Protocol* protocol_;
  ResponseMember member_;
};

template <class T>
class Callbackable2 : public T {
 public:
  using Callback = std::function<void(T*)>;

  template <class... Args>
  explicit Callbackable2(Args&&... args) : T(std::forward<Args>(args)...) {}
  Callbackable2(const Callbackable2&) = default;

  void SetCallback(Callback callback) { callback_ = std::move(callback); }
  Callbackable2* Clone() const override { return new Callbackable2(*this); }
  void HandleCallback() override {
    if (callback_) callback_(this);
  }

 private:
  Callback callback_;
};

}  // namespace OB_webservice
