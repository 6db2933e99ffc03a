#pragma once
// HTTP request records of the network module.
//
//   qNetHttpRequestEntity: what goes out (URL, method, headers, body, limits)
//                          and what comes back (status, body).
//   HttpRequestEntity:     adds the handler called back with the result and
//                          the caller's request tag.
//
// The network module takes the body and copies the other request fields when
// the request is accepted (an accepted request's body is empty while it is out;
// the body is handed back, moved, with the response), and writes the response
// fields only on the response runner, right before calling back; callers must
// not change an accepted request.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "OB_webservice/CallbackableEntity.h"

namespace OB_webservice {

enum class HttpMethod : int32_t { kGet = 1, kPost = 2, kPut = 3, kDelete = 4 };

// Header names compare without regard to letter case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

class qNetHttpRequestEntity : public CallbackableEntity {
 public:
  qNetHttpRequestEntity() = default;
  qNetHttpRequestEntity(const qNetHttpRequestEntity&) = default;

  // ---- request ----
  // http:// or https:// only.
  Hmx::CStringT<char> url;
  HttpMethod method = HttpMethod::kPost;
  // POST and PUT requests get "Content-Type: application/json" unless a
  // Content-Type is given here. Names and values must not hold CR or LF.
  HeaderMap headers;
  // Limits; 0 takes the network module's default.
  int32_t connect_timeout_ms = 0;
  int32_t timeout_ms = 0;  // whole request
  int64_t max_response_bytes = 0;
  // Unique key id (QoroTask::GenerateUniqueKey) of the object that owns the
  // request. The response is delivered as a task carrying this key, so it is
  // dropped once the owner has handed its key back. 0: no owner key.
  uint64_t owner_key = 0;

  void SetBody(const char* data, size_t length) {
    body_.assign(data ? data : "", data ? length : 0);
  }
  void SetBody(const std::string& body) { body_ = body; }
  void SetBody(std::string&& body) { body_ = std::move(body); }
  const std::string& GetBody() const { return body_; }
  // Moves the body out, leaving it empty.
  std::string TakeBody() {
    std::string body = std::move(body_);
    body_.clear();
    return body;
  }

  // ---- response (valid in HandleResponse / the handler's callback) ----
  int32_t http_status = 0;
  const std::string& GetResponseBody() const { return response_body_; }
  const char* GetResponseData() const { return response_body_.data(); }
  size_t GetResponseLength() const { return response_body_.size(); }
  // Used by the network module.
  void SetResponseBody(std::string body) { response_body_ = std::move(body); }

 private:
  std::string body_;
  std::string response_body_;
};

class HttpRequestEntity : public qNetHttpRequestEntity {
 public:
  HttpRequestEntity() = default;
  HttpRequestEntity(const HttpRequestEntity& other)
      : qNetHttpRequestEntity(other), request_type(other.request_type), handler_(other.handler_) {}

  // The handler called back after this entity's HandleResponse; the entity
  // holds a reference to it.
  void SetHandler(CallbackableEntity* handler) { handler_ = RefPtr<CallbackableEntity>(handler); }
  CallbackableEntity* GetHandler() const { return handler_.get(); }

  // The caller's tag for the kind of request; carried, not interpreted.
  int32_t request_type = 0;

 private:
  RefPtr<CallbackableEntity> handler_;
};

}  // namespace OB_webservice
