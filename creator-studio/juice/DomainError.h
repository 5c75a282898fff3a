#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace quorvex {

// A library error that carries a text domain and an integer code beside its description, for
// callers that branch on the cause ("QuorvexClipper" 1 and 2, "CreatorCam" 1 to 4). what() is the
// description alone.
class DomainError : public std::runtime_error {
  public:
    DomainError(std::string domain, int code, const std::string& description)
        : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}

    const std::string& domain() const noexcept { return domain_; }
    int code() const noexcept { return code_; }

  private:
    std::string domain_;
    int code_;
};

}  // namespace quorvex
