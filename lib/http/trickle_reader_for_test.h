// Tests only: a Reader that hands its bytes out a few at a time, as a
// connection does (so boundaries fall across reads), and fails from a
// given offset on when asked to.
#pragma once

#include <algorithm>
#include <optional>
#include <string>

#include "lib/http/reader.h"

namespace http {

class TrickleReader : public Reader {
 public:
  TrickleReader(std::string data, size_t step, std::optional<size_t> fail_at = std::nullopt)
      : data_(std::move(data)), step_(step), fail_at_(fail_at) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (fail_at_ && off_ >= *fail_at_) return base::Fail("http: connection reset");
    const size_t k = std::min({n, step_, data_.size() - off_});
    std::copy_n(data_.data() + off_, k, buf);
    off_ += k;
    return k;
  }
  size_t SizeHint() const override { return data_.size() - off_; }

 private:
  std::string data_;
  size_t step_;
  std::optional<size_t> fail_at_;
  size_t off_ = 0;
};

}  // namespace http
